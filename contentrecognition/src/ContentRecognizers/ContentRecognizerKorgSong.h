#pragma once
// Recognizer of the content type "Korg Song".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerKorgSong : public ContentRecognizer
{
public:
    explicit ContentRecognizerKorgSong(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
