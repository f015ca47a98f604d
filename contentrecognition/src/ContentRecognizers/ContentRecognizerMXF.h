#pragma once
// Recognizer of the content type "MXF Video".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMXF : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerMXF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
