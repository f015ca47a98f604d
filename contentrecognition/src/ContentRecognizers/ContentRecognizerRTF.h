#pragma once
// Recognizer of the content type "Rich Text Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRTF : public ContentRecognizer
{
public:
    explicit ContentRecognizerRTF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
