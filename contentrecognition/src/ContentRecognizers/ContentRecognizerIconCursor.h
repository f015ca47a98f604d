#pragma once
// Recognizer of the content type "Windows Icon And Cursor".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerIconCursor : public ContentRecognizer
{
public:
    explicit ContentRecognizerIconCursor(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
