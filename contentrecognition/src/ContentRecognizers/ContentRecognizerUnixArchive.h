#pragma once
// Recognizer of the content type "Unix ar Archive".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerUnixArchive : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerUnixArchive(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
