#pragma once
// Recognizer of the content type "Minolta MRW".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMinoltaMRW : public ContentRecognizer
{
public:
    explicit ContentRecognizerMinoltaMRW(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
