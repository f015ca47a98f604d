#pragma once
// Recognizer of the content type "Canon CRW".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerCanonCRW : public ContentRecognizer
{
public:
    explicit ContentRecognizerCanonCRW(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
