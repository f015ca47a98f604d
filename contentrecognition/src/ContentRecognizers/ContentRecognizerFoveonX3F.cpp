#include "ContentRecognizers/ContentRecognizerFoveonX3F.h"

#include "ContentRecognition/ContentTypeDefinition.h"
#include "ContentTypeDefinitions.h"
#include "Utils/ByteOrder.h"
#include "Utils/DataView.h"

namespace ContentRecognition
{

namespace X3f
{
namespace
{

constexpr uint64_t SectionHeaderLength = 4;
/// The directory ("SECd") is followed within this many bytes by the file's last four bytes,
/// which hold the directory's offset.
constexpr uint64_t PointerSpan = 512;
/// Directory hits examined before the fallback stands: a region full of "SECd" must not cost a
/// search per hit up to the type's largest size.
constexpr uint32_t MaxDirectoryHits = 1024;

}  // namespace
}  // namespace X3f

ContentRecognizerFoveonX3F::ContentRecognizerFoveonX3F(Utils::DataView* view)
    : ContentRecognizer(view, &contentTypeDefinition(ctrFoveonX3F))
{
}

std::shared_ptr<ContentRecognizer> ContentRecognizerFoveonX3F::create(Utils::DataView* view)
{
    return std::make_shared<ContentRecognizerFoveonX3F>(view);
}

ErrorCodes::EResult ContentRecognizerFoveonX3F::doAnalyze()
{
    using namespace X3f;
    const uint64_t limit = FDefinition->MaxAllowedSize;
    uint64_t fallback = 0;
    uint64_t directory = findSearchKey(0, 0, limit);
    for (uint32_t hits = 0; directory != Utils::DataView::NotFound && hits < MaxDirectoryHits;
         ++hits) {
        uint8_t pointer[4];
        Utils::toLittleEndian32(static_cast<uint32_t>(directory), pointer);
        // A plain search: the pattern changes with every hit and is no search key.
        const uint64_t at =
            FView->searchBytes(pointer, sizeof(pointer), directory, directory + PointerSpan);
        if (at != Utils::DataView::NotFound) {
            addResult(FDefinition->FileTypeIds[0], at + 4, "");
            return ErrorCodes::resOK;
        }
        fallback = directory + SectionHeaderLength;
        directory = findSearchKey(0, directory + SectionHeaderLength, limit);
    }
    addResult(FDefinition->FileTypeIds[0], fallback, "");
    return ErrorCodes::resOK;
}

}  // namespace ContentRecognition
