#pragma once
// Recognizer of the content type "Portable Document Format".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPDF : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerPDF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
