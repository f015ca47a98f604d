#pragma once
// Recognizer of the content type "Kodak CommonInfo RAW".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerKodakCommonInfoRAW : public ContentRecognizer
{
public:
    explicit ContentRecognizerKodakCommonInfoRAW(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
