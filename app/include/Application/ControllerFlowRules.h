#pragma once
// Small rules of the flows that need no window: whether a saved file may be opened with the
// desktop's application without asking, the backup target a chosen path stands for, and how a
// save step ends for the user (nothing, "no files found", a failed scan, one summary).
// No wx, so the sanitizer build tests them.

#include "ErrorCodes/EResult.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Translation
{
class VariableSet;
}

namespace Application
{

/// What opening a saved file with the desktop's application needs.
enum class EOpenVerdict
{
    kOpen,  ///< a document: opened at once
    kAsk,  ///< it could run as a program: only after the user said Yes
    kNever,  ///< a desktop entry, which runs whatever command it names: never opened
};

/// Decides by the name (*.desktop never; *.sh, *.run, *.AppImage, *.jar, *.exe, *.bat, *.py,
/// *.pl ask, caseless), the execute bits, and the first bytes ("#!", an ELF or a PE header ask).
/// A file that cannot be read is judged by its name and bits alone.
[[nodiscard]] EOpenVerdict openVerdict(const std::filesystem::path& file);

/// The path a backup writes for the chosen one: ".img" appended when the file-name part has no
/// "." (a dotted folder does not count: my.folder/disk becomes my.folder/disk.img); an image
/// extension typed twice ("card.img.img", "card.IMG.img") counts once.
[[nodiscard]] std::string backupTargetPath(const std::string& chosen);

/// The file name the image chooser offers for the one stored last time: without its image
/// extension (.img, .iso, .qmi, any case). The chooser selects a name up to its extension, so
/// "card.img" offered would make a typed "card.img" into "card.img.img"; "card" is replaced
/// whole, and backupTargetPath gives the extension back.
[[nodiscard]] std::string backupNameToOffer(const std::string& stored);

/// Whether an image of imageBytes fits: freeBytes is what the target's file system gives the
/// user, replacedBytes the size of a file at the target that the image replaces (freed first).
[[nodiscard]] bool imageFits(uint64_t imageBytes, uint64_t freeBytes, uint64_t replacedBytes);

/// The folder a file saved at target goes into when it exists, else the nearest of its parents
/// that does: the folder whose rights decide whether the file can be written. Empty when none
/// of them is there (a relative path's parents end at the working folder).
[[nodiscard]] std::string existingFolderOf(const std::string& target);

/// How a save step ends for the user.
enum class ESaveEnding
{
    kSaved,  ///< every kept item was saved: how many, where (also after a cancelled scan)
    kNoFilesFound,  ///< the scan ran through and found nothing
    kScanStopped,  ///< the user stopped the scan before it found anything
    kScanFailed,  ///< the scan found nothing because it failed: say why, not "no files"
    kSummary,  ///< some files failed: one summary
    kStopped,  ///< the save step was stopped (Cancel, or No to a question): what was and was not saved
};

/// The outcome of a save step as the flow sees it.
struct SaveOutcome
{
    size_t FItemCount = 0;  ///< items of the scan result
    ErrorCodes::EResult FScanResult = ErrorCodes::resOK;
    size_t FSavedCount = 0;
    size_t FNotSavedCount = 0;  ///< kept items not saved: failed, skipped, or never tried
    std::string FSaveFolder;  ///< the scan's output folder
    bool FAborted = false;  ///< the save step was cancelled or stopped at a question
    struct Failure
    {
        std::string FName;
        ErrorCodes::EResult FResult = ErrorCodes::resOK;
        /// Why, in words, where the result alone would say something untrue; empty: the
        /// result's words.
        std::string FWhy;
    };
    std::vector<Failure> FFailures;
    std::vector<std::string> FIncomplete;  ///< names put under the "Incomplete" folder
    /// Of the scan: files saved with zeros where the device could not be read, and sectors
    /// of folders it could not read (files listed there are missing).
    size_t FUnreadableFiles = 0;
    uint64_t FUnreadableFolderSectors = 0;
    /// Of a file-system scan, where the device or a volume begins: the device's first sector
    /// could not be read, or held neither a partition table nor a volume; volumes read from the
    /// copy of their boot sector because it could not be read, or was empty or damaged; partitions whose
    /// boot sector and its copy were lost; whether the whole device was searched for volumes.
    bool FStartUnreadable = false;
    bool FStartBlank = false;
    size_t FBackupUnreadable = 0;
    size_t FBackupUnusable = 0;
    size_t FLostVolumes = 0;
    bool FSearchedDevice = false;
    /// Of a file-system scan of a device that ends before its volume does: the bytes of the
    /// volume beyond its end, the files wholly beyond it (path and name: not saved), the files
    /// cut where it ends (saved in part) and the folders beyond it.
    uint64_t FMissingBytes = 0;
    std::vector<std::string> FBeyondEnd;
    size_t FCutAtEnd = 0;
    size_t FFoldersBeyondEnd = 0;
};

[[nodiscard]] ESaveEnding saveEnding(const SaveOutcome& outcome);

/// The translation keys of the sentences the end of a run adds about the start and the end of
/// the device (after those about unreadable files and folders), in the order they are told;
/// none when the scan met nothing of the kind.
[[nodiscard]] std::vector<std::string> deviceNoteKeys(const SaveOutcome& outcome);

/// The failures a summary lists by name; the rest are only counted.
inline constexpr size_t kSummaryFailureLines = 20;

/// A result code in words (the controller's resultText).
using ResultWording = std::function<std::string(ErrorCodes::EResult)>;

/// The variables of the summary (and of the failed-scan message): Saved, NotSaved, Failed,
/// Incomplete, Unreadable (files incomplete because the device could not be read),
/// UnreadableFolderSectors, BackupUnreadable, BackupUnusable, LostVolumes, MissingBytes, BeyondEnd,
/// CutAtEnd, FoldersBeyondEnd (counts), UnreadableNote (empty: the caller's translated sentences
/// about what could not be read, and those of deviceNoteKeys), BeyondEndFiles (the files beyond
/// the device's end, listed as FailedFiles are), FailedFiles (one "name: why" line per failure, at most kSummaryFailureLines, then
/// one line "+N"), IncompleteFiles (one name per line, as many lines at most) and Result (why the
/// scan ended). Results are worded by wordOf. Names from the card enter only as variables, never
/// as text a translation evaluates.
/// A failure's FWhy, when it has one, stands in its line for the words of its result.
void fillSaveSummary(const SaveOutcome& outcome, Translation::VariableSet& variables, const ResultWording& wordOf);

}  // namespace Application
