#pragma once
// Recognizer of the content type "Tagged Image File Format".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerTaggedImageFileFormat : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerTaggedImageFileFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
