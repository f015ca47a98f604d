#pragma once
// Recognizer of the content type "Nikon NDF".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerNikonNDF : public ContentRecognizer
{
public:
    explicit ContentRecognizerNikonNDF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
