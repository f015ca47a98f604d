#pragma once
// Recognizer of the content type "MagicLantern".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMagicLantern : public ContentRecognizer
{
public:
    explicit ContentRecognizerMagicLantern(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
