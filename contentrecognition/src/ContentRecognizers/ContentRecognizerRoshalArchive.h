#pragma once
// Recognizer of the content type "Roshal Archive".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerRoshalArchive : public ContentRecognizer
{
public:
    explicit ContentRecognizerRoshalArchive(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
