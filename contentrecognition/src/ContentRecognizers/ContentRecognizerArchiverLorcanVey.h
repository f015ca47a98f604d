#pragma once
// Recognizer of the content type "Archived by Lorcan Vey".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerArchiverLorcanVey : public ContentRecognizer
{
public:
    explicit ContentRecognizerArchiverLorcanVey(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
