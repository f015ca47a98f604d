#pragma once
// Recognizer of the content type "Windows Icon And Cursor".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerIconCursor : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerIconCursor(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
