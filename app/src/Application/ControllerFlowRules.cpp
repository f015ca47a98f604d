#include "Application/ControllerFlowRules.h"

#include "Translation/VariableSet.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

namespace Application
{

namespace
{
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

/// Whether the first bytes make it a script or a program the system could start.
bool startsLikeAProgram(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<char, 4> head{};
    in.read(head.data(), head.size());
    const std::streamsize got = in.gcount();
    if (got >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    if (got >= 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        return true;
    return got >= 2 && head[0] == 'M' && head[1] == 'Z';  // DOS and PE programs
}
}  // namespace

EOpenVerdict openVerdict(const std::filesystem::path& file)
{
    const std::string extension = lowerCase(file.extension().string());
    if (extension == ".desktop")
        return EOpenVerdict::kNever;
    static const std::array<const char*, 8> programs = {".sh", ".run", ".appimage", ".jar",
                                                        ".exe", ".bat", ".py", ".pl"};
    if (std::find(programs.begin(), programs.end(), extension) != programs.end())
        return EOpenVerdict::kAsk;
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    using std::filesystem::perms;
    if (!error && (status.permissions() & (perms::owner_exec | perms::group_exec | perms::others_exec)) != perms::none)
        return EOpenVerdict::kAsk;
    return startsLikeAProgram(file) ? EOpenVerdict::kAsk : EOpenVerdict::kOpen;
}

namespace
{
/// The length of the image extension that ends the name (".img", ".iso", ".qmi", any case), or 0.
size_t imageExtensionLength(const std::string& name)
{
    static const std::array<const char*, 3> extensions = {".img", ".iso", ".qmi"};
    if (name.size() < 4)
        return 0;
    const std::string tail = lowerCase(name.substr(name.size() - 4));
    return std::find(extensions.begin(), extensions.end(), tail) != extensions.end() ? 4 : 0;
}
}  // namespace

std::string backupTargetPath(const std::string& chosen)
{
    const size_t slash = chosen.find_last_of('/');
    const std::string name = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (name.find('.') == std::string::npos)
        return chosen + ".img";
    const size_t last = imageExtensionLength(name);
    if (last == 0)
        return chosen;
    const std::string stem = name.substr(0, name.size() - last);
    // A stem that is an extension alone (".img.img") is left as it is.
    if (stem.size() < 5 || imageExtensionLength(stem) == 0 ||
        lowerCase(stem.substr(stem.size() - 4)) != lowerCase(name.substr(name.size() - 4)))
        return chosen;
    return chosen.substr(0, chosen.size() - last);
}

std::string backupNameToOffer(const std::string& stored)
{
    return stored.substr(0, stored.size() - imageExtensionLength(stored));
}

bool imageFits(uint64_t imageBytes, uint64_t freeBytes, uint64_t replacedBytes)
{
    return imageBytes <= freeBytes || imageBytes - freeBytes <= replacedBytes;
}

std::string existingFolderOf(const std::string& target)
{
    std::filesystem::path folder = std::filesystem::path(target).parent_path();
    for (; !folder.empty(); folder = folder.parent_path()) {
        std::error_code error;
        if (std::filesystem::is_directory(folder, error))
            return folder.string();
        if (folder == folder.root_path())
            break;
    }
    return std::string();
}

ESaveEnding saveEnding(const SaveOutcome& outcome)
{
    if (outcome.FItemCount == 0) {
        if (outcome.FScanResult == ErrorCodes::resCancelled)
            return ESaveEnding::kScanStopped;
        return outcome.FScanResult == ErrorCodes::resOK ? ESaveEnding::kNoFilesFound : ESaveEnding::kScanFailed;
    }
    if (outcome.FAborted)
        return ESaveEnding::kStopped;
    // What a failing card left unread is told in whichever message this is; files saved in
    // part are saved, so it alone makes no summary of files not saved.
    if (!outcome.FFailures.empty())
        return ESaveEnding::kSummary;
    return ESaveEnding::kSaved;
}

std::vector<std::string> deviceNoteKeys(const SaveOutcome& outcome)
{
    std::vector<std::string> keys;
    if (outcome.FStartUnreadable)
        keys.push_back("DialogSave.StartUnreadableText");
    // A blank start matters only where it made the scan search: a card may begin with zeros.
    if (outcome.FStartBlank && outcome.FSearchedDevice)
        keys.push_back("DialogSave.StartBlankText");
    if (outcome.FBackupUnreadable != 0)
        keys.push_back("DialogSave.BackupUnreadableText");
    if (outcome.FBackupUnusable != 0)
        keys.push_back("DialogSave.BackupUnusableText");
    if (outcome.FLostVolumes != 0)
        keys.push_back("DialogSave.VolumeStartsLostText");
    if (outcome.FSearchedDevice)
        keys.push_back("DialogSave.SearchedDeviceText");
    // That the device ends early is told where files or folders show it (a boot sector's count
    // alone may be damaged).
    const bool cut = !outcome.FBeyondEnd.empty() || outcome.FCutAtEnd != 0 || outcome.FFoldersBeyondEnd != 0;
    if (cut && outcome.FMissingBytes != 0)
        keys.push_back("DialogSave.DeviceEndsEarlyText");
    if (!outcome.FBeyondEnd.empty())
        keys.push_back("DialogSave.BeyondEndFilesText");
    if (outcome.FCutAtEnd != 0)
        keys.push_back("DialogSave.CutAtEndText");
    if (outcome.FFoldersBeyondEnd != 0)
        keys.push_back("DialogSave.FoldersBeyondEndText");
    return keys;
}

namespace
{
/// Up to kSummaryFailureLines lines, then "+N" for the rest.
template <class Items, class Line>
std::string listLines(const Items& items, Line line)
{
    std::string text;
    size_t shown = 0;
    for (const auto& item : items) {
        if (shown == kSummaryFailureLines)
            break;
        if (!text.empty())
            text += '\n';
        text += line(item);
        ++shown;
    }
    if (items.size() > shown)
        text += "\n+" + std::to_string(items.size() - shown);
    return text;
}
}  // namespace

void fillSaveSummary(const SaveOutcome& outcome, Translation::VariableSet& variables, const ResultWording& wordOf)
{
    variables.assign("Saved", int64_t(outcome.FSavedCount));
    variables.assign("SaveFolder", outcome.FSaveFolder);
    // The sentences about a cancelled scan, incomplete files and parts of the device that could
    // not be read; the controller puts them in when they apply.
    variables.assign("ScanNote", "");
    variables.assign("IncompleteNote", "");
    variables.assign("UnreadableNote", "");
    variables.assign("NotSaved", int64_t(outcome.FNotSavedCount));
    variables.assign("Failed", int64_t(outcome.FFailures.size()));
    variables.assign("Incomplete", int64_t(outcome.FIncomplete.size()));
    variables.assign("Unreadable", int64_t(outcome.FUnreadableFiles));
    variables.assign("UnreadableFolderSectors", int64_t(outcome.FUnreadableFolderSectors));
    variables.assign("BackupUnreadable", int64_t(outcome.FBackupUnreadable));
    variables.assign("BackupUnusable", int64_t(outcome.FBackupUnusable));
    variables.assign("LostVolumes", int64_t(outcome.FLostVolumes));
    variables.assign("MissingBytes", int64_t(outcome.FMissingBytes));
    variables.assign("BeyondEnd", int64_t(outcome.FBeyondEnd.size()));
    variables.assign("CutAtEnd", int64_t(outcome.FCutAtEnd));
    variables.assign("FoldersBeyondEnd", int64_t(outcome.FFoldersBeyondEnd));
    variables.assign("BeyondEndFiles", listLines(outcome.FBeyondEnd, [](const std::string& name) { return name; }));
    variables.assign("FailedFiles", listLines(outcome.FFailures, [&wordOf](const SaveOutcome::Failure& failure) {
                         return failure.FName + ": " + (failure.FWhy.empty() ? wordOf(failure.FResult) : failure.FWhy);
                     }));
    variables.assign("IncompleteFiles", listLines(outcome.FIncomplete, [](const std::string& name) { return name; }));
    variables.assign("Result", wordOf(outcome.FScanResult));
}

}  // namespace Application
