#pragma once
// Recognizer of the content type "MPEG Transport Stream".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMTS : public ContentRecognizer
{
public:
    explicit ContentRecognizerMTS(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
