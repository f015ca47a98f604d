#pragma once
// Recognizer of the content type "MagicLantern".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerMagicLantern : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerMagicLantern(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
