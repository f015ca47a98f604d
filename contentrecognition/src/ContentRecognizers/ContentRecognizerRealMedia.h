#pragma once
// Recognizer of the content type "Real Media".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRealMedia : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerRealMedia(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
