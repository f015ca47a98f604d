#pragma once
// Recognizer of the content type "Fujifilm RAF".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerFujifilmRAF : public ContentRecognizer
{
public:
    explicit ContentRecognizerFujifilmRAF(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
