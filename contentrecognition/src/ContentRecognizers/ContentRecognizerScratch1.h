#pragma once
// Recognizer of the content type "Scratch1".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerScratch1 : public ContentRecognizer
{
public:
    explicit ContentRecognizerScratch1(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
