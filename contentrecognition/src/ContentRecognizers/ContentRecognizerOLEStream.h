#pragma once
// Recognizer of the content type "Microsoft OLE Stream".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerOLEStream : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerOLEStream(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
