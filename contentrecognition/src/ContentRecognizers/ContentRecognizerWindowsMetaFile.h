#pragma once
// Recognizer of the content type "Windows MetaFile".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerWindowsMetaFile : public ContentRecognizer
{
public:
    explicit ContentRecognizerWindowsMetaFile(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
