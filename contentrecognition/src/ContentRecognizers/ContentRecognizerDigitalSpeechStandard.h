#pragma once
// Recognizer of the content type "Digital Speech Standard".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerDigitalSpeechStandard : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerDigitalSpeechStandard(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
