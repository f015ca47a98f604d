#pragma once
// Recognizer of the content type "Paint Shop Pro Image".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPaintShopPro : public ContentRecognizer
{
public:
    explicit ContentRecognizerPaintShopPro(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
