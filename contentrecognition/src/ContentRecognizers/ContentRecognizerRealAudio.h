#pragma once
// Recognizer of the content type "Real Audio".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRealAudio : public ContentRecognizer
{
public:
    explicit ContentRecognizerRealAudio(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
