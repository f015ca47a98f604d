#pragma once
// Recognizer of the content type "Graphics Interchange Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerGraphicsInterchangeFormat : public ContentRecognizer
{
public:
    explicit ContentRecognizerGraphicsInterchangeFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
