#include "ContentRecognizers/ContentRecognizerMusicalInstrumentDigitalInterface.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMusicalInstrumentDigitalInterface::ContentRecognizerMusicalInstrumentDigitalInterface(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrMusicalInstrumentDigitalInterface))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMusicalInstrumentDigitalInterface::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMusicalInstrumentDigitalInterface>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerMusicalInstrumentDigitalInterface::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
