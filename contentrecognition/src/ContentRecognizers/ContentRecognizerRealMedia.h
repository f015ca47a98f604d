#pragma once
// Recognizer of the content type "Real Media".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRealMedia : public ContentRecognizer
{
public:
    explicit ContentRecognizerRealMedia(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
