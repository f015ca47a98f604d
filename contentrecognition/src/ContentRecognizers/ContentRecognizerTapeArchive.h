#pragma once
// Recognizer of the content type "Tape Archive".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerTapeArchive : public ContentRecognizer
{
public:
    explicit ContentRecognizerTapeArchive(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
