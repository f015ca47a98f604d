#pragma once
// Recognizer of the content type "Compiled HTML Help".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerCHM : public ContentRecognizer
{
public:
    explicit ContentRecognizerCHM(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
