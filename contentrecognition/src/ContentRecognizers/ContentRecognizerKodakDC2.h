#pragma once
// Recognizer of the content type "Kodak DC2".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerKodakDC2 : public ContentRecognizer
{
public:
    explicit ContentRecognizerKodakDC2(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
