#pragma once
// Recognizer of the content type "Portable Network Graphics".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPortableNetworkGraphics : public ContentRecognizer
{
public:
    explicit ContentRecognizerPortableNetworkGraphics(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
