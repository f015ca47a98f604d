#pragma once
// Recognizer of the content type "ZSoft PCX".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerZSoftPCX : public ContentRecognizer
{
public:
    explicit ContentRecognizerZSoftPCX(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
