#pragma once
// Recognizer of the content type "Advanced Systems Format".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAdvancedSystemsFormat : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerAdvancedSystemsFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
