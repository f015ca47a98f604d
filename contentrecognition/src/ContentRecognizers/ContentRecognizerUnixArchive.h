#pragma once
// Recognizer of the content type "Unix ar Archive".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerUnixArchive : public ContentRecognizer
{
public:
    explicit ContentRecognizerUnixArchive(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
