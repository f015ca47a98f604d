#pragma once
// Recognizer of the content type "Real Audio".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRealAudio : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerRealAudio(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
