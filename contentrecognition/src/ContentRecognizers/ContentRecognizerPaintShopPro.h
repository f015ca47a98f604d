#pragma once
// Recognizer of the content type "Paint Shop Pro Image".

#include "ContentRecognizers/ContentRecognizerOverParser.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerPaintShopPro : public ContentRecognizerOverParser
{
public:
    explicit ContentRecognizerPaintShopPro(Utils::DataView* view);
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view);
};

}  // namespace ContentRecognition
