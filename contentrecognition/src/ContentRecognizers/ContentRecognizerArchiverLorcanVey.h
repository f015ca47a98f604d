#pragma once
// Recognizer of the content type "Archived by Lorcan Vey".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerArchiverLorcanVey : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerArchiverLorcanVey(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
