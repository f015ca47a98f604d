#pragma once
// Recognizer of the content type "Adaptive Multi-Rate".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAMR : public ContentRecognizer
{
public:
    explicit ContentRecognizerAMR(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
