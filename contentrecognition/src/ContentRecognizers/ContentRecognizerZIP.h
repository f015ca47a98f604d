#pragma once
// Recognizer of the content type "ZIP Archive".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerZIP : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerZIP(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
