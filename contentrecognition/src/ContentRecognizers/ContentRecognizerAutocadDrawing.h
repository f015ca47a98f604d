#pragma once
// Recognizer of the content type "AutoCAD Drawing".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAutocadDrawing : public ContentRecognizer
{
public:
    explicit ContentRecognizerAutocadDrawing(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
