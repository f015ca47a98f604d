#pragma once
// Recognizer of the content type "Olympus ORF LSB".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerOlympusORF : public ContentRecognizer
{
public:
    explicit ContentRecognizerOlympusORF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
