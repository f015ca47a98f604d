#pragma once
// Recognizer of the content type "Portable Document Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPDF : public ContentRecognizer
{
public:
    explicit ContentRecognizerPDF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
