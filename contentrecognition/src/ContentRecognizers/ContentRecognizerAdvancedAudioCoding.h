#pragma once
// Recognizer of the content type "Advanced Audio Coding".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAdvancedAudioCoding : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerAdvancedAudioCoding(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
