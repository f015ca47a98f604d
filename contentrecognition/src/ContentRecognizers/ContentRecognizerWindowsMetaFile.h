#pragma once
// Recognizer of the content type "Windows MetaFile".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerWindowsMetaFile : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerWindowsMetaFile(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
