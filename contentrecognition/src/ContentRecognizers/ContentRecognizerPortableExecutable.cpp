#include "ContentRecognizers/ContentRecognizerPortableExecutable.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPortableExecutable::ContentRecognizerPortableExecutable(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPortableExecutable))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPortableExecutable::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPortableExecutable>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPortableExecutable::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
