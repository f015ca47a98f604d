#pragma once
// Recognizer of the content type "Dolby Digital".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerDolbyDigital : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerDolbyDigital(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
