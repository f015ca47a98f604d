#pragma once
// Recognizer of the content type "Adobe FLV Video".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerFLV : public ContentRecognizer
{
public:
    explicit ContentRecognizerFLV(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
