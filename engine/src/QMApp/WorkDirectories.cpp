#include "QMApp/WorkDirectories.h"

#include "Devices/DeviceTypes.h"
#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "OEM/Value.h"
#include "Platform/File.h"
#include "Platform/FileSystem.h"
#include "Platform/VolumeSpace.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "Threads/Lock.h"
#include "Utils/StringUtils.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace QMApp
{

namespace
{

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
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX)
        return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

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

WorkDirectories::WorkDirectories(const OEM::Group* oem) : FOEM(oem) {}

WorkDirectories::~WorkDirectories() = default;

void WorkDirectories::describe(Log::ObjectDescriber& describer) const
{
    describer.field("ScratchDir", FScratchDir);
    describer.field("Volumes", FVolumes);
}

void WorkDirectories::loadScratchDirName()
{
    if (!FScratchDir.empty() || !FOEM)
        return;
    const OEM::Value& value = FOEM->value("Settings/ScratchDir");
    setScratchDirName(value.getValue().asString());
}

void WorkDirectories::setScratchDirName(const std::string& name)
{
    std::string folder = name;
    Files::normalizePath(folder);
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
        if (folder[last] != '.')
            folder.insert(last, ".");
    }
    FScratchDir = folder;
}

std::string WorkDirectories::temporaryFolder()
{
    // The usual /tmp is often a RAM file system; /var/tmp lies on a disk.
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp == '/' && Files::isDirectory(tmp))
        return withoutTrailingSeparator(tmp);
    return "/var/tmp";
}

std::string WorkDirectories::temporaryVolume()
{
    return Platform::mountPointOf(temporaryFolder());
}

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
        fixed.push_back(std::move(mountPoints));
    }
    initVolumeList(fixed);
}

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
            if (mountPoint == tempVolume) {
                root = mountPoint;
                break;
            }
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
    for (auto& [root, volume] : byRoot)
        FVolumes.push_back(std::move(volume));
    rebuildVolumeByPriority();
}

void WorkDirectories::applyDefaults(Volume& volume) const
{
    volume.Enabled = true;
    if (volume.Root == temporaryVolume()) {
        volume.WorkDir = temporaryFolder();
        volume.Priority = 1;
    } else {
        volume.WorkDir = volume.Root;
        volume.Priority = 2;
    }
}

void WorkDirectories::loadSettings(const std::string& text)
{
    std::map<std::string, Volume> stored;
    if (!text.empty()) {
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
            stored[fields[0]] = volume;
        }
    }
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
    rebuildVolumeByPriority();
}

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

void WorkDirectories::switchOffVolumesOn(const QM::Device& scanned)
{
    loadScratchDirName();
    for (Volume& volume : FVolumes) {
        if (volume.SwitchedOff)
            continue;
        // Decided by the folder's device, not by its text: the work folder may lie on another
        // mount, and the scanned disk may sit below a mapper, RAID or loop device.
        if (scanned.containsPath(scratchFolder(volume).c_str()) || scanned.containsPath(volume.WorkDir.c_str())) {
            volume.SwitchedOff = true;
            KX_LOG_THIS(Log::llDebug) << "Disabled work directory on " << volume.Root;
        }
    }
}

bool WorkDirectories::ensureScratchFolder(const std::string& folder) const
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

void WorkDirectories::prepareScan()
{
    loadScratchDirName();
    for (const Volume& volume : FVolumes)
        if (volume.Enabled && !volume.SwitchedOff)
            (void)ensureScratchFolder(scratchFolder(volume));
}

std::unique_ptr<Files::File> WorkDirectories::createFile(uint64_t size, ErrorCodes::EResult& result)
{
    result = ErrorCodes::resOK;
    bool spaceFault = false;
    bool accessFault = false;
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
    for (const auto& [priority, indices] : FVolumeByPriority) {
        if (indices.empty())
            continue;
        const size_t start = static_cast<size_t>(Utils::random64() % indices.size());
        for (size_t step = 0; step < indices.size(); ++step) {
            Volume& volume = FVolumes[indices[(start + step) % indices.size()]];
            if (!volume.Enabled || volume.SwitchedOff)
                continue;
            const std::string folder = scratchFolder(volume);
            if (!ensureScratchFolder(folder)) {
                KX_LOG_THIS(Log::llDebug) << "Does not exist: " << folder;
                result = ErrorCodes::resAccessDenied;
                volume.SwitchedOff = true;
                continue;
            }
            if (!FMemoryFileSystemsAllowed && Platform::isMemoryFileSystem(folder)) {
                KX_LOG_THIS(Log::llWarning) << "Not using a file system in memory: " << folder;
                result = ErrorCodes::resAccessDenied;
                volume.SwitchedOff = true;
                continue;
            }
            Platform::VolumeSpace space;
            if (Platform::volumeSpace(volume.WorkDir, space) != ErrorCodes::resOK)
                space.FAvailableBytes = 0;
            if (space.FAvailableBytes < FMinimumFreeBytes) {
                result = ErrorCodes::resOutOfSpace;
                continue;
            }
            if (accessFault) {
                result = ErrorCodes::resAccessDenied;
                continue;
            }
            std::unique_ptr<Files::File> file;
            for (int draw = 0; draw < kNameDraws && !file; ++draw) {
                char name[32];
                std::snprintf(name, sizeof name, "/QM%016" PRIX64, Utils::random64());
                auto candidate = std::make_unique<Files::File>(folder + name);
                if (candidate->createPrivate())
                    file = std::move(candidate);
                else if (candidate->lastError() != EEXIST) {
                    KX_LOG_THIS(Log::llError) << "Could not create " << candidate->getFileName() << ": "
                                              << candidate->lastError();
                    break;
                }
            }
            if (!file) {
                result = ErrorCodes::resAccessDenied;
                continue;
            }
            if (spaceFault) {
                result = ErrorCodes::resOutOfSpace;
                file->close();
                file->remove();
                continue;
            }
            // Reserved, so that the copy cannot run out of space half way; a file system that
            // cannot reserve is used as it is (writing zeros first would double the writes).
            const int reserved = Platform::reserveFileSpace(file->descriptor(), size);
            if (reserved != 0 && reserved != EOPNOTSUPP) {
                KX_LOG_THIS(Log::llError) << "Could not resize " << file->getFileName() << ": " << reserved;
                result = ErrorCodes::resOutOfSpace;
                file->close();
                file->remove();
                continue;
            }
            result = ErrorCodes::resOK;
            return file;
        }
    }
    return nullptr;
}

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

void WorkDirectories::removeScratchDirs()
{
    loadScratchDirName();
    if (FScratchDir.empty())
        return;
    for (const Volume& volume : FVolumes) {
        const std::string folder = scratchFolder(volume);
        // Only in folders this process owns: never through a link, never in another user's.
        if (!Platform::isPrivateDirectory(folder))
            continue;
        Platform::DirectoryReader reader;
        if (reader.open(folder) != 0)
            continue;
        Platform::DirectoryReader::Entry entry;
        std::vector<std::string> doomed;
        while (reader.next(entry))
            if (isWorkFileName(entry.FName))
                doomed.push_back(folder + "/" + entry.FName);
        for (const std::string& path : doomed) {
            Platform::FileStatus status;
            if (Platform::queryPath(path, status, false) == 0 && status.FIsRegularFile)
                (void)Platform::removeFile(path);
        }
    }
    for (const Volume& volume : FVolumes) {
        const std::string folder = scratchFolder(volume);
        if (Platform::isPrivateDirectory(folder))
            (void)Platform::removeDirectory(folder);
    }
}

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

void WorkDirectories::disableVolume(size_t index)
{
    if (index < FVolumes.size())
        FVolumes[index].Enabled = false;
}

void WorkDirectories::resetToDefaults()
{
    FScratchDir.clear();
    loadScratchDirName();
    std::vector<std::vector<std::string>> roots;
    for (const Volume& volume : FVolumes)
        roots.push_back({volume.Root});
    initVolumeList(roots);
    loadSettings(std::string());
}

}  // namespace QMApp
