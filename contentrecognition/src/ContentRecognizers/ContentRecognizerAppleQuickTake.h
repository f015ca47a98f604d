#pragma once
// Recognizer of the content type "Apple QuickTake".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerAppleQuickTake : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerAppleQuickTake(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
