#pragma once
// The GUI thread's record of one found file: where its bytes are, what it is, the name it will
// be saved under, and its thumbnail and preview. Needs wxWidgets (kx_engine_results).

#include "FileInf/EFileType.h"
#include "Image/EImageParseResult.h"
#include "QMApp/ItemStates.h"

#include <wx/bitmap.h>

#include <cstdint>
#include <memory>
#include <string>

namespace FileInf
{
class FileInformation;
}
namespace Files
{
class File;
}
namespace Image
{
class ImageBuffer;
}
namespace Log
{
class ObjectDescriber;
}

namespace QMApp
{

class ScanResult;
class ScanThreadEvent;
class ScanThreadEventFileRecoveryCanceled;
class ScanThreadEventFileRecoveryCompleted;

/// Created by the scan result for every announced file and destroyed only by its clear; every
/// operation runs on the GUI thread.
class ScanResultItem
{
public:
    /// Builds the item from a file-recoverable event (kind 0 or 1), fixes its target name and
    /// adds it to the scan result.
    ScanResultItem(ScanResult& scanResult, const ScanThreadEvent& event);
    /// Leaves the scan result, then deletes a work file it still holds.
    ~ScanResultItem();
    ScanResultItem(const ScanResultItem&) = delete;
    ScanResultItem& operator=(const ScanResultItem&) = delete;

    void handleRecoveryCompletedEvent(ScanThreadEventFileRecoveryCompleted& event);
    void handleRecoveryCanceledEvent(const ScanThreadEventFileRecoveryCanceled& event);

    void setRecoveryState(EItemRecoveryState state);
    void setThumbnailState(EItemImageState state);
    void setPreviewState(EItemImageState state);

    void requestThumbnail();
    void cancelThumbnail();
    void requestPreview();
    void cancelPreview();
    void handleThumbnailResult(Image::EImageParseResult result, const Image::ImageBuffer* image);
    void handlePreviewResult(Image::EImageParseResult result, const Image::ImageBuffer* image);
    void clearThumbnail();
    void clearPreview();
    /// The thumbnail, or the placeholder of the item's category for its state.
    [[nodiscard]] const wxBitmap& getThumbnail();
    /// The preview of a recovered item (requested on first use), else a placeholder.
    [[nodiscard]] const wxBitmap& getPreview();
    /// A bitmap of the image; a thumbnail is centred on a canvas of the thumbnail size when the
    /// scan result forces that size.
    [[nodiscard]] wxBitmap createBitmap(const Image::ImageBuffer& image, bool forThumbnail) const;

    /// A name not yet taken in the scan result (compared without regard to case), at most 255
    /// bytes: the reported name when it can serve as one, else "File" and a counter.
    [[nodiscard]] std::string makeTargetFileName();
    [[nodiscard]] bool isTargetFileNameAvailable(const std::string& name) const;
    bool setTargetFileName(const std::string& name);
    bool clearKeep();
    /// Closes the work file (it stays on disk) before the save step moves or copies it.
    void closeWorkFile();
    /// After a save: deletes a work file still held and follows the saved file from now on.
    void discardWorkFile(const std::string& newPath);

    /// FKey, FWorkFileName, FFileNameSuggestion, FExtension, FFileSystem, FOriginalPath,
    /// FFileSize, FContentRecovered, FOriginalDeleted, FKeep, FFileType, FThumbnailState,
    /// FPreviewState, FRecoveryState, FTargetPath, FTargetFileName.
    void describe(Log::ObjectDescriber& describer) const;

    [[nodiscard]] const std::string& getKey() const { return FKey; }
    [[nodiscard]] const std::string& getWorkFileName() const { return FWorkFileName; }
    [[nodiscard]] const std::string& getTargetFileName() const { return FTargetFileName; }
    [[nodiscard]] EItemRecoveryState getRecoveryState() const { return FRecoveryState; }
    [[nodiscard]] EItemImageState getThumbnailState() const { return FThumbnailState; }
    [[nodiscard]] EItemImageState getPreviewState() const { return FPreviewState; }
    [[nodiscard]] FileInf::EFileType getFileType() const { return FFileType; }
    [[nodiscard]] const FileInf::FileInformation& getFileInformation() const { return *FFileInformation; }
    [[nodiscard]] bool isKept() const { return FKeep; }
    /// Some of the file's bytes were missing or unreadable: it must be saved apart from whole
    /// files, never under its name beside them.
    [[nodiscard]] bool isPartial() const { return FPartial; }
    [[nodiscard]] bool holdsWorkFile() const { return FWorkFile != nullptr; }

    int32_t FListIndex = -1;
    std::string FKey;
    std::string FWorkFileName;
    std::string FFileNameSuggestion;
    std::string FExtension;
    std::string FFileSystem;
    std::string FOriginalPath;
    uint64_t FFileSize = 0;
    bool FContentRecovered = false;
    bool FOriginalDeleted = true;
    bool FKeep = true;
    FileInf::EFileType FFileType = FileInf::ftUnknown;
    EItemImageState FThumbnailState = iisIdle;
    EItemImageState FPreviewState = iisIdle;
    EItemRecoveryState FRecoveryState = irsRecovering;
    std::string FTargetPath;
    wxBitmap FPreview;
    wxBitmap FThumbnail;
    std::unique_ptr<FileInf::FileInformation> FFileInformation;
    ScanResult* FScanResult;
    std::unique_ptr<Files::File> FWorkFile;
    std::string FTargetFileName;
    bool FPartial = false;

private:
    /// The item's category (0 to 6) for the placeholders.
    [[nodiscard]] int category() const;
};

/// "_MG" becomes "IMG", "_SC" "DSC", and "_VI" "AVI" for a name with the extension "AVI": the
/// camera names whose first letter a deleted FAT entry lost.
void restoreNamePrefix(std::string& name);

}  // namespace QMApp
