#pragma once
// Recognizer of the content type "Microsoft OLE Stream".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerOLEStream : public ContentRecognizer
{
public:
    explicit ContentRecognizerOLEStream(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
