#pragma once
// Recognizer of the content type "Redcode".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRedcode : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerRedcode(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
