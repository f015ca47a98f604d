#pragma once
// Recognizer of the content type "Moving Picture Experts Group 3 Audio".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMPEG3 : public ContentRecognizer
{
public:
    explicit ContentRecognizerMPEG3(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
