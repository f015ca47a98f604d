#pragma once
// Recognizer of the content type "Tagged Image File Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerTaggedImageFileFormat : public ContentRecognizer
{
public:
    explicit ContentRecognizerTaggedImageFileFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
