#include "ContentRecognizers/ContentRecognizerPhotoShopData.h"

#include "ContentTypeDefinitions.h"

namespace ContentRecognition
{

ContentRecognizerPhotoShopData::ContentRecognizerPhotoShopData(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrPhotoShopData))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerPhotoShopData::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerPhotoShopData>(view);
}

// Stand-in until this format's walk is built: it accepts no candidate, and its code 0 lets the
// scan go on (code 1 would end it).
ErrorCodes::EResult ContentRecognizerPhotoShopData::doAnalyze() { return ErrorCodes::resOK; }

}  // namespace ContentRecognition
