#pragma once
// Recognizer of the content type "Olympus ORF LSB".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerOlympusORF : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerOlympusORF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
