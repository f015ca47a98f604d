#pragma once
// Recognizer of the content type "Dolby Digital".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerDolbyDigital : public ContentRecognizer
{
public:
    explicit ContentRecognizerDolbyDigital(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
