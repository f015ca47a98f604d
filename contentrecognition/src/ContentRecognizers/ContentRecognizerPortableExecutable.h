#pragma once
// Recognizer of the content type "Portable Executable".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPortableExecutable : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerPortableExecutable(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
