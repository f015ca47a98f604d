#pragma once
// Recognizer of the content type "Adobe FLV Video".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerFLV : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerFLV(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
