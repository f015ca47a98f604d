#pragma once
// Recognizer of the content type "Shockwave Flash".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerShockwaveFlash : public ContentRecognizer
{
public:
    explicit ContentRecognizerShockwaveFlash(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
