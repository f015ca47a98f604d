#pragma once
// Recognizer of the content type "Digital Speech Standard".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerDigitalSpeechStandard : public ContentRecognizer
{
public:
    explicit ContentRecognizerDigitalSpeechStandard(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
