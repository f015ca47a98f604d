#pragma once
// Recognizer of the content type "Sinar IA".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerSinarIA : public ContentRecognizer
{
public:
    explicit ContentRecognizerSinarIA(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
