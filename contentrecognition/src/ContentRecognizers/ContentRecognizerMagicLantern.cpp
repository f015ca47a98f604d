/*
 * Ties the MagicLantern content type to the table-driven analysis, whose row accepts a partial
 * parse and reports the type's first id, not the parser's.
 */
#include "ContentRecognizers/ContentRecognizerMagicLantern.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerMagicLantern::ContentRecognizerMagicLantern(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrMagicLantern))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerMagicLantern::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerMagicLantern>(view);
}

}  // namespace ContentRecognition
