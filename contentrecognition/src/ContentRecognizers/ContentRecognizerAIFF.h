#pragma once
// Recognizer of the content type "AIFF/AIFC Sound".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAIFF : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerAIFF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
