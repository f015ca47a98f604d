#pragma once
// Recognizer of the content type "Portable Executable".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPortableExecutable : public ContentRecognizer
{
public:
    explicit ContentRecognizerPortableExecutable(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
