/*
 * Binds the Olympus content type to the TIFF reader's row, which adds a result only when the
 * classifier settles on ftORF.
 */
#include "ContentRecognizers/ContentRecognizerOlympusORF.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerOlympusORF::ContentRecognizerOlympusORF(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrOlympusORF))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerOlympusORF::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerOlympusORF>(view);
}

}  // namespace ContentRecognition
