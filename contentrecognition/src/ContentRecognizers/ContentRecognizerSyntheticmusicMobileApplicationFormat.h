#pragma once
// Recognizer of the content type "Synthetic-music Mobile Application Format".

#include "ContentRecognition/ContentRecognizer.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerSyntheticmusicMobileApplicationFormat : public ContentRecognizer
{
public:
    explicit ContentRecognizerSyntheticmusicMobileApplicationFormat(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);

    ErrorCodes::EResult doAnalyze() override;
};

}  // namespace ContentRecognition
