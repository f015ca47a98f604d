/*
 * Carries one found file from discovery to saving: its names, its work file and the states of
 * recovery, thumbnail and preview. The constructor picks a free target name and hands the item to
 * its ScanResult, which owns it; the recovery events then fill it in. Images are requested through
 * ScanResult, and the results are turned into bitmaps here. A request starts from iisIdle alone,
 * so setting another state also blocks further requests. After closeWorkFile or discardWorkFile
 * the destructor has no work file left to delete.
 */
#include "QMApp/ScanResultItem.h"

#include "FileInf/FileInformation.h"
#include "FileInf/FileTypes.h"
#include "Files/File.h"
#include "Files/Paths.h"
#include "Image/ImageBuffer.h"
#include "Image/ImageCache.h"
#include "Log/Log.h"
#include "QMApp/FileNameFit.h"
#include "QMApp/ScanResult.h"
#include "QMApp/ScanThreadEvent.h"
#include "Utils/UnicodeCaseMaps.h"

#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

#include <cstdio>

namespace QMApp
{

namespace
{

/// An extension that can stand in a file name on its own ("jpg", not "a:b").
bool usableExtension(const std::string& extension)
{
    return !extension.empty() && Files::isValidFileName("x." + extension);
}

std::string counterName(uint32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03u", number);
    return std::string("File") + text;
}

}  // namespace

// Puts back a first letter that was replaced by an underscore, for three known prefixes:
// _MG_0001.JPG becomes IMG_0001.JPG and _SC0001.JPG becomes DSC0001.JPG. _VI also needs the
// extension AVI. Other names stay as they are.
void restoreNamePrefix(std::string& name)
{
    if (name.compare(0, 3, "_MG") == 0)
        name[0] = 'I';
    else if (name.compare(0, 3, "_SC") == 0)
        name[0] = 'D';
    else if (name.compare(0, 3, "_VI") == 0 && Files::extension(name) == "AVI")
        name[0] = 'A';
}

// The event must be one of the two recoverable kinds. Type, extension and suggested name are set
// before makeTargetFileName reads them, and the name is registered before addItem, whose handler
// may already look at it.
ScanResultItem::ScanResultItem(ScanResult& scanResult, const ScanThreadEvent& event)
    : FFileInformation(std::make_unique<FileInf::FileInformation>()), FScanResult(&scanResult)
{
    const auto& recoverable = static_cast<const ScanThreadEventFileRecoverable&>(event);
    FWorkFileName = recoverable.FWorkFileName;
    FKey = FWorkFileName;
    FFileSize = recoverable.FSize;
    FFileNameSuggestion = recoverable.FName;
    FOriginalDeleted = true;
    if (event.FKind == steFileRecoverableContent) {
        const auto& content = static_cast<const ScanThreadEventFileRecoverableContent&>(event);
        FContentRecovered = true;
        FFileType = content.FFileType;
        FExtension = FileInf::getFileTypeExtension(FFileType);
    } else if (event.FKind == steFileRecoverableFileSystem) {
        const auto& found = static_cast<const ScanThreadEventFileRecoverableFileSystem&>(event);
        FContentRecovered = false;
        FFileSystem = found.FFileSystem;
        FOriginalPath = found.FPath;
        FOriginalDeleted = found.FDeleted;
        FFileType = FileInf::findFileTypeByExtension(Files::extension(FFileNameSuggestion));
    } else {
        return;
    }
    FTargetFileName = makeTargetFileName();
    FScanResult->registerTargetFileName(FTargetFileName, this);
    FScanResult->addItem(this);
}

// removeItem comes first, while the key, name and state it reads are still there. The work file is
// deleted only if the item still holds it.
ScanResultItem::~ScanResultItem()
{
    FScanResult->removeItem(this);
    if (FWorkFile) {
        if (FWorkFile->isOpen())
            FWorkFile->close();
        FWorkFile->remove();
    }
}

void ScanResultItem::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Key", FKey);
    describer.field("WorkFileName", FWorkFileName);
    describer.field("FileNameSuggestion", FFileNameSuggestion);
    describer.field("Extension", FExtension);
    describer.field("FileSystem", FFileSystem);
    describer.field("OriginalPath", FOriginalPath);
    describer.field("FileSize", FFileSize);
    describer.field("ContentRecovered", FContentRecovered);
    describer.field("OriginalDeleted", FOriginalDeleted);
    describer.field("Keep", FKeep);
    describer.field("FileType", static_cast<int32_t>(FFileType));
    describer.field("ThumbnailState", printItemImageState(FThumbnailState));
    describer.field("PreviewState", printItemImageState(FPreviewState));
    describer.field("RecoveryState", printItemRecoveryState(FRecoveryState));
    describer.field("TargetPath", FTargetPath);
    describer.field("TargetFileName", FTargetFileName);
}

int ScanResultItem::category() const
{
    const int category = static_cast<int>(FileInf::getFileTypeCategory(FFileType));
    return category >= 0 && category < ScanResult::kCategoryCount ? category : ScanResult::kCategoryCount - 1;
}

// Picks a name that no item holds. An invalid suggestion is mended if a leading ? is the sole
// trouble: ?MG_0001.JPG becomes _MG_0001.JPG, then IMG_0001.JPG. If that is taken, IMG_0001
// (1).JPG is tried, then (2) and so on. An empty or unmendable suggestion gets a generated name.
// Registering the result is left to the caller.
std::string ScanResultItem::makeTargetFileName()
{
    std::string name = FFileNameSuggestion;
    if (!name.empty() && !Files::isValidFileName(name)) {
        if (name[0] == '?') {
            name[0] = '_';
            if (Files::isValidFileName(name))
                restoreNamePrefix(name);
            else
                name.clear();
        } else {
            name.clear();
        }
    }
    if (!name.empty()) {
        const std::string stem = Files::stem(name);
        const std::string extension = Files::extension(name);
        for (uint32_t i = 0;; ++i) {
            const std::string candidate =
                composeFileName(stem, i == 0 ? std::string() : " (" + std::to_string(i) + ")", extension);
            if (!FScanResult->isTargetFileNameUsed(candidate))
                return candidate;
        }
    }
    // A generated name keeps the extension the file had, else the type's.
    const std::string original = Files::extension(FFileNameSuggestion);
    const std::string extension = usableExtension(original) ? original : FExtension;
    // The shared counter moves on by one per call while k searches locally. If File001 is taken
    // this returns File002; the next call starts at 2, finds it taken and goes on to 3.
    for (uint32_t k = FScanResult->nextFileCounter("File", extension);; ++k) {
        const std::string candidate = composeFileName(counterName(k), std::string(), extension);
        if (!FScanResult->isTargetFileNameUsed(candidate))
            return candidate;
    }
}

bool ScanResultItem::isTargetFileNameAvailable(const std::string& name) const
{
    return name == FTargetFileName || !FScanResult->isTargetFileNameUsed(name);
}

// Returns false, with nothing changed, if the name is taken. The old name is released before the
// new one is registered. An empty name is accepted but not registered, so several items can be
// without one.
bool ScanResultItem::setTargetFileName(const std::string& name)
{
    if (name == FTargetFileName)
        return true;
    if (!isTargetFileNameAvailable(name))
        return false;
    if (!FTargetFileName.empty())
        FScanResult->unregisterTargetFileName(FTargetFileName);
    FTargetFileName = name;
    if (!FTargetFileName.empty())
        FScanResult->registerTargetFileName(FTargetFileName, this);
    FScanResult->notifyTargetFileNameChanged(*this);
    return true;
}

bool ScanResultItem::clearKeep()
{
    FKeep = false;
    return true;
}

// Takes the file and the file information out of the event. Without new information the old object
// stays, so FFileInformation can be used below.
void ScanResultItem::handleRecoveryCompletedEvent(ScanThreadEventFileRecoveryCompleted& event)
{
    KX_LOG_THIS(Log::llDebug) << "handleRecoveryCompletedEvent " << event.FWorkFileName;
    FWorkFile = std::move(event.FWorkFile);
    if (event.FFileInformation)
        FFileInformation = std::move(event.FFileInformation);
    FPartial = event.FPartial;
    // For a file system find, the type derived from its extension steps in when the content gave
    // none. This has to come before the category test and the notice, which both use the type.
    if (FFileInformation->getFileType() == FileInf::ftUnknown && !FContentRecovered)
        FFileInformation->setFileType(FFileType);
    if (FileInf::getFileTypeCategory(FFileInformation->getFileType()) != FileInf::fcImage) {
        setThumbnailState(iisUnsupported);
        setPreviewState(iisUnsupported);
    }
    if (FRecoveryState != irsRecovered) {
        FRecoveryState = irsRecovered;
        FScanResult->notifyItemStateChanged(*this);
    }
    // Closed but still held, so that the destructor can delete it.
    if (FWorkFile && FWorkFile->isOpen())
        FWorkFile->close();
}

void ScanResultItem::handleRecoveryCanceledEvent(const ScanThreadEventFileRecoveryCanceled& event)
{
    KX_LOG_THIS(Log::llDebug) << "handleRecoveryCanceledEvent " << event.FWorkFileName;
    if (FRecoveryState == irsCanceled)
        return;
    FRecoveryState = irsCanceled;
    setThumbnailState(iisFailed);
    setPreviewState(iisFailed);
    FScanResult->notifyItemStateChanged(*this);
}

// On cancel the images are marked failed first, so the handler of the recovery change sees the
// three states settled, and later image requests do nothing.
void ScanResultItem::setRecoveryState(EItemRecoveryState state)
{
    if (state == FRecoveryState)
        return;
    FRecoveryState = state;
    if (state == irsCanceled) {
        setThumbnailState(iisFailed);
        setPreviewState(iisFailed);
    }
    FScanResult->notifyItemStateChanged(*this);
}

void ScanResultItem::setThumbnailState(EItemImageState state)
{
    if (state == FThumbnailState)
        return;
    FThumbnailState = state;
    FScanResult->notifyThumbnailStateChanged(*this);
}

void ScanResultItem::setPreviewState(EItemImageState state)
{
    if (state == FPreviewState)
        return;
    FPreviewState = state;
    FScanResult->notifyPreviewStateChanged(*this);
}

// Sets the state directly, without a notice: idle and generating show the same placeholder, so
// there is nothing to redraw.
void ScanResultItem::requestThumbnail()
{
    if (FThumbnailState != iisIdle)
        return;
    FScanResult->requestThumbnail(*this);
    FThumbnailState = iisGenerating;
}

void ScanResultItem::cancelThumbnail()
{
    if (FThumbnailState != iisGenerating)
        return;
    FScanResult->cancelThumbnail(*this);
    FThumbnailState = iisIdle;
}

void ScanResultItem::requestPreview()
{
    if (FPreviewState != iisIdle)
        return;
    FScanResult->requestPreview(*this);
    FPreviewState = iisGenerating;
}

void ScanResultItem::cancelPreview()
{
    if (FPreviewState != iisGenerating)
        return;
    FScanResult->cancelPreview(*this);
    FPreviewState = iisIdle;
}

// The bitmap is stored before the state changes, because the notice may make the handler call
// getThumbnail at once. A canceled result returns to iisIdle and can be requested again.
void ScanResultItem::handleThumbnailResult(Image::EImageParseResult result, const Image::ImageBuffer* image)
{
    switch (result) {
    case Image::iprSuccess:
        // A success without pixels (a box without size) leaves the item as it is.
        if (!image || !image->hasPixels())
            return;
        FThumbnail = createBitmap(*image, true);
        setThumbnailState(iisLoaded);
        break;
    case Image::iprUnsupported: setThumbnailState(iisUnsupported); break;
    case Image::iprFailed: setThumbnailState(iisFailed); break;
    case Image::iprCanceled: setThumbnailState(iisIdle); break;
    default: break;
    }
}

void ScanResultItem::handlePreviewResult(Image::EImageParseResult result, const Image::ImageBuffer* image)
{
    switch (result) {
    case Image::iprSuccess:
        if (!image || !image->hasPixels())
            return;
        FPreview = createBitmap(*image, false);
        setPreviewState(iisLoaded);
        break;
    case Image::iprUnsupported: setPreviewState(iisUnsupported); break;
    case Image::iprFailed: setPreviewState(iisFailed); break;
    case Image::iprCanceled: setPreviewState(iisIdle); break;
    default: break;
    }
}

void ScanResultItem::clearThumbnail()
{
    FThumbnail = wxNullBitmap;
    if (FThumbnailState != iisIdle)
        setThumbnailState(iisIdle);
}

void ScanResultItem::clearPreview()
{
    FPreview = wxNullBitmap;
    setPreviewState(iisIdle);
}

// Does not start loading: an idle thumbnail needs requestThumbnail, whereas getPreview makes its
// request by itself. The reference is to the item's own bitmap or a placeholder, so later changes
// show through it.
const wxBitmap& ScanResultItem::getThumbnail()
{
    const int c = category();
    switch (FThumbnailState) {
    case iisIdle:
    case iisGenerating: return FScanResult->getPlaceholder(ScanResult::phThumbnailIdle, c);
    case iisUnsupported: return FScanResult->getPlaceholder(ScanResult::phThumbnailUnsupported, c);
    case iisFailed: return FScanResult->getPlaceholder(ScanResult::phThumbnailFailed, c);
    case iisLoaded: FScanResult->touchThumbnail(*this); return FThumbnail;
    }
    return wxNullBitmap;
}

const wxBitmap& ScanResultItem::getPreview()
{
    const int c = category();
    // The images enter the caches at irsRecovered, so nothing is requested before. A canceled item
    // stops here too and shows the idle placeholder, although its preview state is iisFailed.
    if (FRecoveryState != irsRecovered)
        return FScanResult->getPlaceholder(ScanResult::phPreviewIdle, c);
    switch (FPreviewState) {
    case iisIdle: requestPreview(); return FScanResult->getPlaceholder(ScanResult::phPreviewIdle, c);
    case iisGenerating: return FScanResult->getPlaceholder(ScanResult::phPreviewIdle, c);
    case iisUnsupported: return FScanResult->getPlaceholder(ScanResult::phPreviewUnsupported, c);
    case iisFailed: return FScanResult->getPlaceholder(ScanResult::phPreviewFailed, c);
    case iisLoaded: FScanResult->touchPreview(*this); return FPreview;
    }
    return wxNullBitmap;
}

// Copies 24 or 32 bit pixels, stored blue, green, red, into an opaque bitmap; a fourth source byte
// is skipped. With getForceThumbSize on, a thumbnail is then centred in the thumbnail box: 160 x
// 90 in 160 x 120 is drawn at (0, 15).
wxBitmap ScanResultItem::createBitmap(const Image::ImageBuffer& image, bool forThumbnail) const
{
    const int width = static_cast<int>(image.width());
    const int height = static_cast<int>(image.height());
    const uint32_t step = image.bitsPerPixel() / 8;
    wxBitmap bitmap(width, height, 32);
    if (!bitmap.IsOk() || (step != 3 && step != 4))
        return bitmap;
    {
        // The scope ends the raw pixel access before the bitmap is drawn or returned.
        wxAlphaPixelData data(bitmap);
        if (!data)
            return bitmap;
        wxAlphaPixelData::Iterator row(data);
        for (int r = 0; r < height; ++r) {
            // Image rows are stored bottom-up.
            const uint8_t* source = image.rowPointer(static_cast<uint32_t>(height - 1 - r));
            // row stays at the left edge, because OffsetY moves down without changing the column;
            // pixel walks along the row.
            wxAlphaPixelData::Iterator pixel = row;
            for (int x = 0; x < width; ++x, ++pixel, source += step) {
                pixel.Blue() = source[0];
                pixel.Green() = source[1];
                pixel.Red() = source[2];
                pixel.Alpha() = 255;
            }
            row.OffsetY(data, 1);
        }
    }
    if (!forThumbnail || !FScanResult->getForceThumbSize())
        return bitmap;
    const int boxWidth = FScanResult->thumbnailCache().width();
    const int boxHeight = FScanResult->thumbnailCache().height();
    if (width == boxWidth && height == boxHeight)
        return bitmap;
    wxBitmap canvas(boxWidth, boxHeight, bitmap.GetDepth());
    {
        wxMemoryDC dc(canvas);
        dc.DrawBitmap(bitmap, (boxWidth - width) / 2, (boxHeight - height) / 2, false);
    }
    return canvas;
}

// Gives up the work file without deleting it, so it stays on disk for a save that works by path.
void ScanResultItem::closeWorkFile()
{
    if (!FWorkFile)
        return;
    if (FWorkFile->isOpen())
        FWorkFile->close();
    FWorkFile.reset();
}

// Deletes the work file if it is still held and makes newPath the item's file. FKey stays as it
// was, and the caches are given the new path under that key.
void ScanResultItem::discardWorkFile(const std::string& newPath)
{
    if (FWorkFile) {
        if (FWorkFile->isOpen())
            FWorkFile->close();
        FWorkFile->remove();
        FWorkFile.reset();
    }
    const std::string oldPath = FWorkFileName;
    FWorkFileName = newPath;
    FScanResult->notifyItemWorkFileNameChanged(*this, oldPath);
}

}  // namespace QMApp
