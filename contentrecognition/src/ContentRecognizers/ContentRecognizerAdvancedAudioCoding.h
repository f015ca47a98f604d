#pragma once
// Recognizer of the content type "Advanced Audio Coding".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAdvancedAudioCoding : public ContentRecognizer
{
public:
    explicit ContentRecognizerAdvancedAudioCoding(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
