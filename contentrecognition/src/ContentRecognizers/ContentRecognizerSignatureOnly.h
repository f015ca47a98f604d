#pragma once
// The recognizer of every content type found by its signature alone: it adds nothing to the
// base, since such files are never analysed (they run until the next recognised file). One
// class serves all of these rows; each row registers its own class name and a factory that
// hands its own definition to the base.

#include "ContentRecognition/ContentRecognizer.h"
#include "ContentTypeDefinitions.h"

#include <memory>

namespace ContentRecognition
{

class ContentRecognizerSignatureOnly : public ContentRecognizer
{
public:
    using ContentRecognizer::ContentRecognizer;

    template <EContentTypeRow Row>
    static std::shared_ptr<ContentRecognizer> create(Utils::DataView* view)
    {
        return std::make_shared<ContentRecognizerSignatureOnly>(view, &contentTypeDefinition(Row));
    }
};

}  // namespace ContentRecognition
