#pragma once
// Recognizer of the content type "Panasonic/Leica Raw".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPanasonicRAW : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerPanasonicRAW(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
