#pragma once
// Recognizer of the content type "Motion Picture Experts Group Video".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMPEG : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerMPEG(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
