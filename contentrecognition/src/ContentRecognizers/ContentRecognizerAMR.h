#pragma once
// Recognizer of the content type "Adaptive Multi-Rate".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAMR : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerAMR(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
