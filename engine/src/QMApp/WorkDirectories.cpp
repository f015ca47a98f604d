/*
 * Finds a folder for large temporary work files, keeps those files off the disk being scanned, and
 * clears them away afterwards. initVolumeList builds the volumes and loadSettings overlays stored
 * choices; beginScan then resets the marks of the last scan, switchOffVolumesOn excludes the
 * scanned device, and prepareScan makes and locks the scratch folders, so these calls belong in
 * that order. createFile walks the candidates until one takes the file, and removeScratchDirs
 * deletes what was made. FVolumes is the shared list, FVolumeByPriority holds indices into it,
 * FHeld maps scratch folders to their locks and FMade to the numbers of the files made there.
 */
#include "QMApp/WorkDirectories.h"

#include "Devices/DeviceTypes.h"
#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/Value.h"
#include "Platform/DirectoryLock.h"
#include "Platform/Errno.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/VolumeSpace.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "Threads/Lock.h"
#include "Utils/StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace QMApp
{

namespace
{

/// On a disk on nearly every system, and kept across restarts.
constexpr const char* kVarTmp = "/var/tmp";
/// Times a scratch folder is made and locked again when a run clearing it removed it meanwhile.
constexpr int kHoldAttempts = 16;

/// The path of the work file of that random number in a scratch folder.
std::string workFilePath(const std::string& folder, uint64_t number)
{
    // The text needs 20 bytes: a slash, "QM", 16 digits and the terminator. Number 255 gives
    // "/QM00000000000000FF". The padding and upper case must stay in step with isWorkFileName, or
    // clearing would no longer recognise the files.
    char name[32];
    std::snprintf(name, sizeof name, "/QM%016" PRIX64, number);
    return folder + name;
}

// Takes off one separator at most and leaves the root "/" alone, so "/data/" and "/data" compare
// equal as map keys and mount points.
std::string withoutTrailingSeparator(std::string path)
{
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

/// A whole-text signed integer as strtol reads it with base 0 (decimal, "0x" hexadecimal, a
/// leading "0" octal; white space and a sign first); empty reads as 0.
bool parsePriority(const std::string& text, int32_t& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    // strtol sets errno on overflow but does not reset it on success, so a stale ERANGE would
    // refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    // Refuses text without digits, text with a tail such as "12x", and values outside 32 bits,
    // which long can hold on 64-bit systems. "0x10" passes as 16 and "010" as 8.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

// Empty pieces are kept, so "a||b" gives three pieces and an empty text gives one empty piece.
// parseSettings relies on this when it counts fields.
std::vector<std::string> splitAll(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t begin = 0;
    for (;;) {
        const size_t at = text.find(separator, begin);
        pieces.push_back(text.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
        if (at == std::string::npos)
            return pieces;
        begin = at + 1;
    }
}

}  // namespace

void WorkDirectories::Volume::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Root", Root);
    describer.field("WorkDir", WorkDir);
    describer.field("Enabled", Enabled);
    describer.field("Priority", Priority);
}

// The group may be null; the scratch name then stays empty until setScratchDirName supplies one.
WorkDirectories::WorkDirectories(const OEM::Group* oem) : FOEM(oem) {}

// Does not call removeScratchDirs, so deleting work files and scratch folders needs that call
// before the object goes.
WorkDirectories::~WorkDirectories() = default;

void WorkDirectories::describe(Log::ObjectDescriber& describer) const
{
    describer.field("ScratchDir", FScratchDir);
    describer.field("Volumes", FVolumes);
}

// Reads the name on first need. A name already set wins over the OEM value, and while the name is
// still empty each call reads the value again.
void WorkDirectories::loadScratchDirName()
{
    if (!FScratchDir.empty() || !FOEM)
        return;
    const OEM::Value& value = FOEM->value("Settings/ScratchDir");
    setScratchDirName(value.getValue().asString());
}

// Turns the name into a relative path whose last part starts with a dot: "/Work/Scratch/" ends up
// as "Work/.Scratch". A refused name also replaces the earlier one, leaving FScratchDir empty.
void WorkDirectories::setScratchDirName(const std::string& name)
{
    std::string folder = name;
    Files::normalizePath(folder);
    // The name is appended to a work folder, so it has to be relative; a name made of slashes
    // alone becomes empty.
    while (!folder.empty() && folder.front() == '/')
        folder.erase(0, 1);
    folder = withoutTrailingSeparator(folder);
    // A name that climbs out of the work folder would put scratch files anywhere.
    for (const std::string& part : splitAll(folder, '/'))
        if (part == "..") {
            KX_LOG_THIS(Log::llError) << "Scratch folder name refused: " << name;
            folder.clear();
            break;
        }
    if (!folder.empty()) {
        const size_t slash = folder.rfind('/');
        const size_t last = slash == std::string::npos ? 0 : slash + 1;
        // Just the last part is hidden, and a name that already has its dot is not given a second
        // one.
        if (folder[last] != '.')
            folder.insert(last, ".");
    }
    FScratchDir = folder;
}

// TMPDIR counts only as an absolute path to an existing directory. The fallback is returned
// without a check that it exists.
std::string WorkDirectories::temporaryFolder()
{
    // The usual /tmp is often a RAM file system; /var/tmp lies on a disk.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/' && Files::isDirectory(tmp))
        return withoutTrailingSeparator(tmp);
    return kVarTmp;
}

std::string WorkDirectories::temporaryVolume()
{
    return Platform::mountPointOf(temporaryFolder());
}

// The first entry is the preferred folder, and applyDefaults gives priority 1 by that position.
// /var/tmp is added only when it differs, so the list has no duplicate.
std::vector<std::string> WorkDirectories::temporaryFolders()
{
    std::vector<std::string> folders = {temporaryFolder()};
    if (folders.front() != kVarTmp && Files::isDirectory(kVarTmp))
        folders.emplace_back(kVarTmp);
    return folders;
}

// Builds the text under which a folder is keyed in FHeld and FMade and compared in isWorkFile and
// noteFull, so all of them must go through here. With an empty scratch name the result is the work
// folder itself.
std::string WorkDirectories::scratchFolder(const Volume& volume) const
{
    std::string path = volume.WorkDir + "/" + FScratchDir;
    Files::normalizePath(path);
    return withoutTrailingSeparator(path);
}

void WorkDirectories::initVolumeList(const QM::Quillmark& engine)
{
    std::vector<std::vector<std::string>> fixed;
    for (uint32_t i = 0; i < engine.getLogicalDeviceCount(); ++i) {
        const QM::Device* device = engine.getLogicalDevice(i);
        if (!device || device->getLogicalDeviceType() != Devices::ldtFixedDisk)
            continue;
        std::vector<std::string> mountPoints;
        for (uint32_t m = 0; m < device->getMountCount(); ++m)
            if (const char* mountPoint = device->getMountPoint(m))
                mountPoints.emplace_back(mountPoint);
        // A disk without mount points adds an empty list, which the other overload skips.
        fixed.push_back(std::move(mountPoints));
    }
    // The temporary folders are candidates whatever the device list shows: a root file system
    // on LVM, dm-crypt, a btrfs subvolume or a disk the program may not read has no row of type
    // "fixed disk" that carries its mount point.
    for (const std::string& folder : temporaryFolders())
        if (const std::string root = Platform::mountPointOf(folder); !root.empty())
            fixed.push_back({root});
    // A temporary volume already found through the device list appears twice here; the overload
    // merges entries with the same root.
    initVolumeList(fixed);
}

// Makes one volume from each inner list and replaces the whole of FVolumes, along with any
// settings loaded before. Work folders start at the volume root, so loadSettings should follow to
// put in stored or default ones.
void WorkDirectories::initVolumeList(const std::vector<std::vector<std::string>>& fixedVolumeMountPoints)
{
    FVolumes.clear();
    const std::string tempVolume = temporaryVolume();
    std::map<std::string, Volume> byRoot;
    for (const std::vector<std::string>& mountPoints : fixedVolumeMountPoints) {
        std::map<size_t, std::string> byLength;
        std::string root;
        for (size_t i = 0; i < mountPoints.size(); ++i) {
            KX_LOG_THIS(Log::llDebug) << "MP " << i << ": " << mountPoints[i];
            const std::string mountPoint = withoutTrailingSeparator(mountPoints[i]);
            // The temporary volume wins over shorter mount points of the same disk, because its
            // root has to match what applyDefaults looks for.
            if (mountPoint == tempVolume) {
                root = mountPoint;
                break;
            }
            // Keyed by length so that the first entry is the shortest path: of "/mnt/data" and
            // "/srv", the latter becomes the root. Of two paths with equal length the later one
            // stays.
            byLength[mountPoint.size()] = mountPoint;
        }
        if (root.empty()) {
            if (byLength.empty())
                continue;
            root = byLength.begin()->second;
        }
        Volume volume;
        volume.Root = root;
        volume.WorkDir = root;
        volume.Priority = root == tempVolume ? 1 : 2;
        logVolume(volume);
        byRoot[root] = volume;
    }
    // The map yields the volumes sorted by root and without duplicates, so the same set of roots
    // gets the same indices whatever order the devices came in.
    for (auto& [root, volume] : byRoot)
        FVolumes.push_back(std::move(volume));
    rebuildVolumeByPriority();
}

void WorkDirectories::applyDefaults(Volume& volume) const
{
    volume.Enabled = true;
    volume.WorkDir = volume.Root;
    volume.Priority = 2;
    // The first temporary folder on the volume is its work folder: a volume's root is seldom
    // writable for a user. The temporary folder itself comes first of all.
    const std::vector<std::string> temporary = temporaryFolders();
    // With TMPDIR on the volume "/home" and /var/tmp on "/", "/home" gets the TMPDIR folder and
    // priority 1, while "/" gets /var/tmp and priority 2. If both lie on one volume, the first
    // match ends the loop with priority 1.
    for (size_t i = 0; i < temporary.size(); ++i) {
        if (Platform::mountPointOf(temporary[i]) == volume.Root) {
            volume.WorkDir = temporary[i];
            volume.Priority = i == 0 ? 1 : 2;
            return;
        }
    }
}

// Reads records of the form Root|WorkDir|Enabled|Priority joined by semicolons, for example
// "/|/var/tmp|true|1;/data|/data|false|2". A malformed record is skipped without affecting the
// others.
std::map<std::string, WorkDirectories::Volume> WorkDirectories::parseSettings(const std::string& text)
{
    std::map<std::string, Volume> stored;
    if (text.empty())
        return stored;
    for (const std::string& piece : splitAll(text, ';')) {
        const std::vector<std::string> fields = splitAll(piece, '|');
        if (fields.size() != 4 || (fields[2] != "true" && fields[2] != "false"))
            continue;
        Volume volume;
        if (!parsePriority(fields[3], volume.Priority))
            continue;
        volume.Root = fields[0];
        volume.WorkDir = fields[1];
        volume.Enabled = fields[2] == "true";
        // When two records name the same root, the later one wins.
        stored[fields[0]] = volume;
    }
    return stored;
}

// Settings are matched by root to the volumes present now. Records of absent volumes are ignored,
// so the next saveSettings does not write them back; volumes without a record get the defaults.
void WorkDirectories::loadSettings(const std::string& text)
{
    const std::map<std::string, Volume> stored = parseSettings(text);
    for (Volume& volume : FVolumes) {
        const auto found = stored.find(volume.Root);
        if (found == stored.end()) {
            applyDefaults(volume);
            continue;
        }
        volume.WorkDir = found->second.WorkDir;
        volume.Enabled = found->second.Enabled;
        volume.Priority = found->second.Priority;
    }
    // The priorities may have changed above, and candidatesInOrder goes by the groups, not by the
    // Priority fields.
    rebuildVolumeByPriority();
}

// Writes the format parseSettings reads. The marks of the current scan, SwitchedOff and Refused,
// are not part of it.
std::string WorkDirectories::saveSettings() const
{
    std::string text;
    for (const Volume& volume : FVolumes) {
        if (!text.empty())
            text += ';';
        text += volume.Root + "|" + volume.WorkDir + "|" + (volume.Enabled ? "true" : "false") + "|" +
                std::to_string(volume.Priority);
    }
    return text;
}

// Has to run after each change to the list or to a priority. The groups hold indices into
// FVolumes, which would point at wrong or absent entries if the list were replaced without it.
void WorkDirectories::rebuildVolumeByPriority()
{
    FVolumeByPriority.clear();
    for (size_t i = 0; i < FVolumes.size(); ++i) {
        FVolumeByPriority[FVolumes[i].Priority].push_back(i);
        logVolume(FVolumes[i]);
    }
}

void WorkDirectories::logVolume(const Volume& volume) const
{
    KX_LOG_THIS(Log::llDebug) << volume.Root << " [" << volume.Priority << "," << (volume.Enabled ? "E" : "D")
                              << "]=" << volume.WorkDir;
}

// Describes a folder that need not belong to a listed volume. An empty folder gives no candidate
// at all.
std::optional<WorkDirectories::Volume> WorkDirectories::folderCandidate(const std::string& folder, int32_t priority)
{
    if (folder.empty())
        return std::nullopt;
    std::string path = folder;
    Files::normalizePath(path);
    Volume volume;
    volume.WorkDir = withoutTrailingSeparator(path);
    volume.Root = Platform::mountPointOf(volume.WorkDir);
    volume.Priority = priority;
    return volume;
}

// Clears the marks of the previous scan, so it must precede switchOffVolumesOn, whose exclusions
// it would otherwise undo. Enabled is a stored setting and stays as it is.
void WorkDirectories::beginScan(const std::string& chosenWorkFolder, const std::string& saveFolder)
{
    loadScratchDirName();
    for (Volume& volume : FVolumes) {
        volume.SwitchedOff = false;
        volume.Refused = ERefusal::kNone;
    }
    // These extreme priorities do not decide the order: candidatesInOrder places the chosen folder
    // first and the save folder last by itself.
    FChosen = folderCandidate(chosenWorkFolder, INT32_MIN);
    FLastResort = folderCandidate(saveFolder, INT32_MAX);
    FRefusals.clear();
}

// Returns pointers into FVolumes, FChosen and FLastResort, valid until one of these is changed.
// Disabled and switched-off entries are included, so callers have to test for them.
std::vector<WorkDirectories::Volume*> WorkDirectories::candidatesInOrder()
{
    std::vector<Volume*> order;
    if (FChosen)
        order.push_back(&*FChosen);
    for (const auto& [priority, indices] : FVolumeByPriority) {
        if (indices.empty())
            continue;
        // A random start spreads files over volumes of equal priority while still visiting each
        // one once. Indices 0, 3 and 5 with start 1 come out as 3, 5, 0. The test for an empty
        // group above prevents a division by zero.
        const size_t start = static_cast<size_t>(Utils::random64() % indices.size());
        for (size_t step = 0; step < indices.size(); ++step)
            order.push_back(&FVolumes[indices[(start + step) % indices.size()]]);
    }
    if (FLastResort)
        order.push_back(&*FLastResort);
    return order;
}

// Lasts until beginScan, or until retryRefused for the reasons it lifts. Enabled is kept apart so
// that a failure in one scan does not end up in the saved settings.
void WorkDirectories::switchOff(Volume& volume, ERefusal reason)
{
    volume.SwitchedOff = true;
    volume.Refused = reason;
}

// Belongs between beginScan and prepareScan: a scratch folder made before this check could be
// written to the very disk being scanned.
void WorkDirectories::switchOffVolumesOn(const QM::Device& scanned)
{
    loadScratchDirName();
    for (Volume* volume : candidatesInOrder()) {
        // An entry that is already off keeps its first reason.
        if (volume->SwitchedOff)
            continue;
        // Decided by the folder's device, not by its text: the work folder may lie on another
        // mount, and the scanned disk may sit below a mapper, RAID or loop device.
        if (scanned.containsPath(scratchFolder(*volume).c_str()) || scanned.containsPath(volume->WorkDir.c_str())) {
            switchOff(*volume, ERefusal::kOnScannedDevice);
            KX_LOG_THIS(Log::llDebug) << "Disabled work directory on " << volume->Root;
        }
    }
}

// The results of the creating calls are ignored because the last check alone decides; this also
// covers another run making the folder at the same moment. Missing parents are made by the
// ordinary call, and only the last folder by the private one.
bool WorkDirectories::ensureScratchFolder(const std::string& folder)
{
    if (Platform::isPrivateDirectory(folder))
        return true;
    const std::string parent = Files::directoryPart(folder);
    if (!parent.empty())
        (void)Files::createDirectories(parent);
    (void)Platform::makePrivateDirectory(folder);
    // A folder that was there already counts only when it is ours and closed to others: a
    // folder or link that another user planted in a shared temporary folder is not used.
    return Platform::isPrivateDirectory(folder);
}

// Makes sure the folder exists and keeps a shared lock on it in FHeld, which stops other runs from
// clearing it. Repeated calls reuse the lock after checking that it still fits.
bool WorkDirectories::holdScratchFolder(const std::string& folder)
{
    if (const auto held = FHeld.find(folder); held != FHeld.end()) {
        // A folder removed and made again under the same path is a different directory, and a lock
        // on the old one protects nothing. A closed descriptor stands for a folder held without a
        // lock, so there is nothing to compare.
        const bool same = !held->second.isOpen() || Platform::isLockedDirectory(held->second, folder);
        if (same && Platform::isPrivateDirectory(folder))
            return true;
        FHeld.erase(held);
    }
    for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        if (!ensureScratchFolder(folder))
            return false;
        Platform::FileDescriptor lock;
        const int error = Platform::lockDirectoryShared(folder, lock);
        if (error == 0) {
            // The folder is checked again because it could have been replaced between its making
            // and the lock.
            if (!Platform::isPrivateDirectory(folder))
                return false;
            FHeld.emplace(folder, std::move(lock));
            return true;
        }
        // A run that cleared the folder removed it while this one waited: make it again.
        if (error == ESTALE || error == ENOENT)
            continue;
        // A file system without locks: used as before (held without a lock), and no other run
        // clears it (see clearScratchFolder).
        KX_LOG_THIS(Log::llWarning) << "Could not lock the scratch folder " << folder << ": "
                                    << Platform::errnoText(error);
        // The empty descriptor records the folder as held, so later calls do not try to lock it
        // again and removeScratchDirs still finds it.
        FHeld.emplace(folder, Platform::FileDescriptor());
        return true;
    }
    return false;
}

// Takes the locks early, so that another run's clean-up leaves the folders alone before the first
// file is made. Failures are ignored here because createFile tries again and records the reason.
void WorkDirectories::prepareScan()
{
    loadScratchDirName();
    // The save folder is made a work folder only when nothing else takes a file.
    if (FChosen && !FChosen->SwitchedOff)
        (void)holdScratchFolder(scratchFolder(*FChosen));
    for (const Volume& volume : FVolumes)
        if (volume.Enabled && !volume.SwitchedOff)
            (void)holdScratchFolder(scratchFolder(volume));
}

// Lifts refusals that can pass, such as missing rights that have since been granted. Folders on
// the scanned device or in memory stay off, and a lack of space needs no lifting because
// createFile does not switch a volume off for it.
void WorkDirectories::retryRefused()
{
    for (Volume* volume : candidatesInOrder()) {
        if (volume->Refused == ERefusal::kNotUsable || volume->Refused == ERefusal::kNotWritable) {
            volume->SwitchedOff = false;
            volume->Refused = ERefusal::kNone;
        }
    }
}

// Records that a work file's volume has filled up, replacing the refusals noted before. The work
// folder is reported in place of the hidden scratch folder: a file in "/var/tmp/.Scratch" is shown
// under "/var/tmp".
void WorkDirectories::noteFull(const std::string& workFile)
{
    const std::string folder = Files::directoryPart(workFile);
    Refusal full;
    full.FFolder = folder;
    full.FReason = ERefusal::kNotEnoughSpace;
    for (Volume* volume : candidatesInOrder())
        if (scratchFolder(*volume) == folder)
            full.FFolder = volume->WorkDir;
    Platform::VolumeSpace space;
    if (Platform::volumeSpace(folder, space) == ErrorCodes::resOK)
        full.FAvailableBytes = space.FAvailableBytes;
    FRefusals = {full};
}

// Returns the first file that can be made and reserved, or null with one refusal per candidate in
// FRefusals. A successful call leaves FRefusals as it was.
std::unique_ptr<Files::File> WorkDirectories::createFile(uint64_t size, ErrorCodes::EResult& result)
{
    result = ErrorCodes::resOK;
    bool spaceFault = false;
    bool accessFault = false;
    // Test aid: about one call in a hundred fails for space and one for access. The fault applies
    // to every candidate tried in that call but switches none off, so the next call can succeed.
    if (FPretendErrors) {
        const uint64_t draw = Utils::random64() % 100;
        if (draw == 0) {
            spaceFault = true;
            KX_LOG_THIS(Log::llError) << "Faking out of space";
        } else if (draw == 1) {
            accessFault = true;
            KX_LOG_THIS(Log::llError) << "Faking access denied";
        }
    }
    std::vector<Refusal> refusals;
    const auto refuse = [&refusals](const Volume& volume, ERefusal reason) {
        refusals.push_back({volume.WorkDir, reason, 0, 0});
    };
    for (Volume* candidate : candidatesInOrder()) {
        Volume& volume = *candidate;
        if (!volume.Enabled || volume.SwitchedOff) {
            // A disabled volume is reported as switched off, while one excluded during the scan
            // keeps its own reason.
            refuse(volume, volume.Enabled ? volume.Refused : ERefusal::kSwitchedOff);
            continue;
        }
        const std::string folder = scratchFolder(volume);
        if (!holdScratchFolder(folder)) {
            KX_LOG_THIS(Log::llDebug) << "Does not exist: " << folder;
            result = ErrorCodes::resAccessDenied;
            // Later calls pass over this volume at once and do not repeat the failed attempt for
            // each file.
            switchOff(volume, ERefusal::kNotUsable);
            refuse(volume, ERefusal::kNotUsable);
            continue;
        }
        if (!FMemoryFileSystemsAllowed && Platform::isMemoryFileSystem(folder)) {
            KX_LOG_THIS(Log::llWarning) << "Not using a file system in memory: " << folder;
            result = ErrorCodes::resAccessDenied;
            switchOff(volume, ERefusal::kMemoryFileSystem);
            refuse(volume, ERefusal::kMemoryFileSystem);
            continue;
        }
        Platform::VolumeSpace space;
        // Free space that cannot be read counts as zero, which refuses the volume whenever a
        // minimum is set.
        if (Platform::volumeSpace(volume.WorkDir, space) != ErrorCodes::resOK)
            space.FAvailableBytes = 0;
        // Tests the general minimum and not the size of this file, which the reservation further
        // down settles. Exactly the minimum is enough.
        if (space.FAvailableBytes < FMinimumFreeBytes) {
            result = ErrorCodes::resOutOfSpace;
            refusals.push_back({volume.WorkDir, ERefusal::kNotEnoughSpace, space.FAvailableBytes, FMinimumFreeBytes});
            continue;
        }
        if (accessFault) {
            result = ErrorCodes::resAccessDenied;
            refuse(volume, ERefusal::kNotWritable);
            continue;
        }
        std::unique_ptr<Files::File> file;
        uint64_t number = 0;
        // A name already taken leads to a new draw, up to kNameDraws times. Any other error would
        // recur with another name, so it ends the loop.
        for (int draw = 0; draw < kNameDraws && !file; ++draw) {
            number = Utils::random64();
            auto attempt = std::make_unique<Files::File>(workFilePath(folder, number));
            if (attempt->createPrivate())
                file = std::move(attempt);
            else if (attempt->lastError() != EEXIST) {
                KX_LOG_THIS(Log::llError) << "Could not create " << attempt->getFileName() << ": "
                                          << attempt->lastError();
                break;
            }
        }
        if (!file) {
            result = ErrorCodes::resAccessDenied;
            switchOff(volume, ERefusal::kNotWritable);
            refuse(volume, ERefusal::kNotWritable);
            continue;
        }
        // Faked only after the file exists, so that the closing and removing of a half-made file
        // is exercised too.
        if (spaceFault) {
            result = ErrorCodes::resOutOfSpace;
            file->close();
            file->remove();
            refusals.push_back({volume.WorkDir, ERefusal::kNotEnoughSpace, space.FAvailableBytes, size});
            continue;
        }
        // Reserved, so that the copy cannot run out of space half way; a file system that
        // cannot reserve is used as it is (writing zeros first would double the writes).
        const int reserved = Platform::reserveFileSpace(file->descriptor(), size);
        // Any other error counts as lack of space. The volume stays on, since a smaller file may
        // still fit, and the file is removed so that it does not linger.
        if (reserved != 0 && reserved != EOPNOTSUPP) {
            KX_LOG_THIS(Log::llError) << "Could not resize " << file->getFileName() << ": " << reserved;
            result = ErrorCodes::resOutOfSpace;
            file->close();
            file->remove();
            refusals.push_back({volume.WorkDir, ERefusal::kNotEnoughSpace, space.FAvailableBytes, size});
            continue;
        }
        // Remembered by folder and number, so removeScratchDirs can delete the file even if the
        // volume's work folder is changed later.
        FMade[folder].push_back(number);
        // Needed because an earlier candidate may have left its error in the result.
        result = ErrorCodes::resOK;
        return file;
    }
    FRefusals = std::move(refusals);
    return nullptr;
}

// Accepts "QM" and exactly 16 upper-case hexadecimal digits, the form workFilePath writes.
// "QM00000000000000FF" passes and the same name with "ff" does not, so unrelated files are not
// deleted.
bool WorkDirectories::isWorkFileName(const std::string& name)
{
    if (name.size() != 18 || name.compare(0, 2, "QM") != 0)
        return false;
    for (size_t i = 2; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

// Deletes the work files of any run in the folder, then the folder itself. This run must have
// given up its own shared lock first, or the exclusive lock below fails.
WorkDirectories::Cleared WorkDirectories::clearScratchFolder(const std::string& folder) const
{
    Cleared cleared;
    // Only in folders this process owns: never through a link, never in another user's.
    if (!Platform::isPrivateDirectory(folder))
        return cleared;
    // Held until the folder is cleared and removed: no run puts a file in meanwhile. A folder
    // that cannot be locked for another reason (a file system without locks) may hold a live
    // run's files, so it is left too.
    Platform::FileDescriptor lock;
    if (const int error = Platform::tryLockDirectoryExclusive(folder, lock); error != 0) {
        if (error == EWOULDBLOCK) {
            KX_LOG_THIS(Log::llInfo) << "Another run of Kestrelix uses the scratch folder " << folder
                                     << "; its work files stay";
        } else {
            KX_LOG_THIS(Log::llWarning) << "Could not lock the scratch folder " << folder << " ("
                                        << Platform::errnoText(error) << "); the work files of other runs stay";
        }
        cleared.FHeldElsewhere = true;
        return cleared;
    }
    Platform::DirectoryReader reader;
    if (reader.open(folder) != 0)
        return cleared;
    Platform::DirectoryReader::Entry entry;
    // Names are gathered first and deleted after the reading ends, since removing entries during a
    // directory read can disturb it.
    std::vector<std::string> doomed;
    while (reader.next(entry))
        if (isWorkFileName(entry.FName))
            doomed.push_back(folder + "/" + entry.FName);
    for (const std::string& path : doomed) {
        Platform::FileStatus status;
        if (Platform::queryPath(path, status, false) == 0 && status.FIsRegularFile && Platform::removeFile(path) == 0)
            ++cleared.FFiles;
    }
    // Removed while the lock is still held. A run waiting for the lock then finds its folder gone,
    // and holdScratchFolder makes a new one.
    cleared.FFolderRemoved = Platform::removeDirectory(folder) == 0;
    return cleared;
}

// Both the name and the folder have to match. The folder is compared as text, so a path spelled
// differently from the one createFile built does not count; folders of disabled volumes do.
bool WorkDirectories::isWorkFile(const std::string& path) const
{
    if (!isWorkFileName(Files::fileNamePart(path)) || FScratchDir.empty())
        return false;
    const std::string folder = Files::directoryPart(path);
    const auto holds = [&](const Volume& volume) { return scratchFolder(volume) == folder; };
    return std::any_of(FVolumes.begin(), FVolumes.end(), holds) || (FChosen && holds(*FChosen)) ||
           (FLastResort && holds(*FLastResort));
}

void WorkDirectories::removeScratchDirs()
{
    loadScratchDirName();
    // This run's own work files go whoever else uses the folders.
    for (const auto& [folder, numbers] : FMade)
        for (const uint64_t number : numbers)
            (void)Platform::removeFile(workFilePath(folder, number));
    FMade.clear();
    // Held folders are collected as well as the current candidates, because a work folder may have
    // changed since its scratch folder was locked. The set clears each one once.
    std::set<std::string> folders;
    for (const auto& [folder, lock] : FHeld)
        folders.insert(folder);
    // Given up before the folders are cleared: this run's own lock would keep them.
    FHeld.clear();
    // Without a scratch name these paths would be the work folders themselves, which must not be
    // cleared or removed.
    if (!FScratchDir.empty())
        for (const Volume* volume : candidatesInOrder())
            folders.insert(scratchFolder(*volume));
    for (const std::string& folder : folders)
        (void)clearScratchFolder(folder);
}

// Clears scratch folders left by earlier runs under the given work folders. Returns each folder
// where something changed with its count of deleted files, which is 0 when just an empty folder
// was removed.
std::vector<std::pair<std::string, size_t>> WorkDirectories::removeLeftovers(const std::vector<std::string>& workFolders)
{
    std::vector<std::pair<std::string, size_t>> removed;
    loadScratchDirName();
    if (FScratchDir.empty())
        return removed;
    std::set<std::string> seen;
    for (const std::string& workFolder : workFolders) {
        if (workFolder.empty())
            continue;
        // scratchFolder reads nothing but WorkDir, so the other fields can keep their defaults.
        Volume volume;
        volume.WorkDir = withoutTrailingSeparator(workFolder);
        const std::string folder = scratchFolder(volume);
        // "/data" and "/data/" lead to the same scratch folder, which is handled once.
        if (!seen.insert(folder).second || !Platform::isPrivateDirectory(folder))
            continue;
        const Cleared cleared = clearScratchFolder(folder);
        if (cleared.FFiles > 0 || cleared.FFolderRemoved)
            removed.emplace_back(folder, cleared.FFiles);
    }
    return removed;
}

// Includes folders held without a lock.
std::vector<std::string> WorkDirectories::heldScratchFolders() const
{
    std::vector<std::string> folders;
    for (const auto& [folder, lock] : FHeld)
        folders.push_back(folder);
    return folders;
}

// Refuses a folder on another mount, because settings are stored and found by the volume's root.
// The new scratch folder is made and locked later, when prepareScan or createFile needs it.
bool WorkDirectories::setWorkDir(size_t index, const std::string& folder)
{
    if (index >= FVolumes.size())
        return false;
    const std::string dir = withoutTrailingSeparator(folder);
    if (Platform::mountPointOf(dir) != FVolumes[index].Root)
        return false;
    FVolumes[index].WorkDir = dir;
    return true;
}

// Resets the folder alone and leaves Enabled and Priority, unlike applyDefaults.
void WorkDirectories::resetWorkDir(size_t index)
{
    if (index >= FVolumes.size())
        return;
    Volume& volume = FVolumes[index];
    volume.WorkDir = volume.Root == temporaryVolume() ? temporaryFolder() : volume.Root;
}

void WorkDirectories::setPriority(size_t index, int32_t priority)
{
    if (index >= FVolumes.size())
        return;
    FVolumes[index].Priority = priority;
    rebuildVolumeByPriority();
}

// The priority groups need no rebuilding, since disabled volumes stay in them and are passed over
// when used.
void WorkDirectories::disableVolume(size_t index)
{
    if (index < FVolumes.size())
        FVolumes[index].Enabled = false;
}

void WorkDirectories::resetToDefaults()
{
    // Emptied first because loadScratchDirName keeps a name that is already set.
    FScratchDir.clear();
    loadScratchDirName();
    std::vector<std::vector<std::string>> roots;
    // Each known root becomes a list of its own, so the same volumes are rebuilt without asking
    // the engine. The roots are copied because initVolumeList empties FVolumes.
    for (const Volume& volume : FVolumes)
        roots.push_back({volume.Root});
    initVolumeList(roots);
    // An empty text holds no records, so every volume gets its default folder, priority and
    // enabled state.
    loadSettings(std::string());
}

}  // namespace QMApp
