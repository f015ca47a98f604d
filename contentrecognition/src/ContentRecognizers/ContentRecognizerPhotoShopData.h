#pragma once
// Recognizer of the content type "PhotoShop Data".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPhotoShopData : public ContentRecognizer
{
public:
    explicit ContentRecognizerPhotoShopData(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
