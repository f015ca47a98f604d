#pragma once
// Recognizer of the content type "Roshal Archive".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRoshalArchive : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerRoshalArchive(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
