#pragma once
// Recognizer of the content type "Microsoft Cabinet".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerCabinet : public ContentRecognizer
{
public:
    explicit ContentRecognizerCabinet(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
