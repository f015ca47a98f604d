#pragma once
// Recognizer of the content type "Foveon X3F".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerFoveonX3F : public ContentRecognizer
{
public:
    explicit ContentRecognizerFoveonX3F(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
