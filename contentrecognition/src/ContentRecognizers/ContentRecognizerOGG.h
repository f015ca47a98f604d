#pragma once
// Recognizer of the content type "OGG Container".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerOGG : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerOGG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
