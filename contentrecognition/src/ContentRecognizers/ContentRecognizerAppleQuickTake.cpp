/*
 * Makes a recognizer for Apple QuickTake data by passing that type's definition to the
 * parser-based base class, whose analysis it uses without changes.
 */
#include "ContentRecognizers/ContentRecognizerAppleQuickTake.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerAppleQuickTake::ContentRecognizerAppleQuickTake(Utils::DataView* view)
    : ContentRecognizerOverParser(view, &contentTypeDefinition(ctrAppleQuickTake))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerAppleQuickTake::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerAppleQuickTake>(view);
}

}  // namespace ContentRecognition
