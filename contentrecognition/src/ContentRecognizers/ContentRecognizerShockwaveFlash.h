#pragma once
// Recognizer of the content type "Shockwave Flash".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerShockwaveFlash : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerShockwaveFlash(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
