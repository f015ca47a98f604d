#pragma once
// Recognizer of the content type "Moving Picture Experts Group 3 Audio".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMPEG3 : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerMPEG3(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
