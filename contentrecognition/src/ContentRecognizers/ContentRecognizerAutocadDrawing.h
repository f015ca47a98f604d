#pragma once
// Recognizer of the content type "AutoCAD Drawing".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAutocadDrawing : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerAutocadDrawing(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
