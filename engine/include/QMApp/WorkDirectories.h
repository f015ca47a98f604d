#pragma once
// The scratch space: the volumes that may hold work files, the choice of a volume for each new
// work file, the user's choices kept between runs, and the removal of what is left at the end.

#include "ErrorCodes/EResult.h"
#include "Threads/CriticalSection.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Files
{
class File;
}
namespace Log
{
class ObjectDescriber;
}
namespace OEM
{
class Group;
}
namespace QM
{
class Device;
class Quillmark;
}  // namespace QM

namespace QMApp
{

/// One instance per run, owned by the controller and handed to each scan thread. Only
/// createFile runs on the scan thread, with lock() held; everything else runs on the GUI thread
/// while no scan or save thread exists. Paths are UTF-8 with "/" as separator.
class WorkDirectories
{
public:
    struct Volume
    {
        /// The volume's shortest mount point, without a trailing separator ("/" stays "/").
        std::string Root;
        /// The folder under which the scratch folder lies.
        std::string WorkDir;
        /// As loaded from the stored text or by default; what saveSettings stores.
        bool Enabled = true;
        int32_t Priority = 2;
        /// Switched off for this run only (the scanned device's volume, a scratch folder that
        /// cannot be made); never stored.
        bool SwitchedOff = false;

        /// Root, WorkDir, Enabled, Priority.
        void describe(Log::ObjectDescriber& describer) const;
    };

    /// Free bytes a volume needs for a new work file.
    static constexpr uint64_t kMinimumFreeBytes = 0x40000000;
    /// Names drawn for one work file on one volume before the volume counts as unusable.
    static constexpr int kNameDraws = 16;

    /// oem: the OEM tree's root, which names the scratch folder ("Settings/ScratchDir"); not
    /// owned, may be null (the name then stays empty until setScratchDirName).
    explicit WorkDirectories(const OEM::Group* oem = nullptr);
    ~WorkDirectories();
    WorkDirectories(const WorkDirectories&) = delete;
    WorkDirectories& operator=(const WorkDirectories&) = delete;

    /// Taken by the scan thread around createFile.
    [[nodiscard]] Threads::CriticalSection& lock() { return FLock; }

    /// Reads the scratch folder's name from the OEM tree while it is empty. A value that is not
    /// a text leaves it empty; a missing value throws OEM::OEMError. A last component without a
    /// leading "." gets one, so the folder stays hidden.
    void loadScratchDirName();
    void setScratchDirName(const std::string& name);
    [[nodiscard]] const std::string& getScratchDirName() const { return FScratchDir; }

    /// Rebuilds the volume list from the engine's volumes of type "fixed disk".
    void initVolumeList(const QM::Quillmark& engine);
    /// The same from the mount points of each fixed volume, in the volumes' order.
    void initVolumeList(const std::vector<std::vector<std::string>>& fixedVolumeMountPoints);
    /// Applies a stored "WorkDirectories" text to the listed volumes; volumes without an entry
    /// get the defaults.
    void loadSettings(const std::string& text);
    /// The text to store: every listed volume with its loaded Enabled flag.
    [[nodiscard]] std::string saveSettings() const;
    void rebuildVolumeByPriority();

    /// Switches off, for this run, every volume whose scratch folder lies on the device, one of
    /// its partitions or volumes, or a device stacked on one of those; logs each.
    void switchOffVolumesOn(const QM::Device& scanned);
    /// Creates the missing scratch folders of the usable volumes; failures are left to
    /// createFile.
    void prepareScan();
    /// A new, open work file with size bytes reserved, on the best usable volume; null when
    /// none could take it, with result 29 (out of space) or 5 (not creatable) from the last
    /// volume that failed, 0 when no volume is usable at all.
    [[nodiscard]] std::unique_ptr<Files::File> createFile(uint64_t size, ErrorCodes::EResult& result);
    /// Deletes the work files left in the scratch folders, then the folders that are empty.
    void removeScratchDirs();

    /// Editing operations for an options page.
    [[nodiscard]] bool setWorkDir(size_t index, const std::string& folder);
    void resetWorkDir(size_t index);
    void setPriority(size_t index, int32_t priority);
    void disableVolume(size_t index);
    void resetToDefaults();

    /// One work file in a hundred fails as out of space and one as access denied.
    void setPretendErrors(bool on) { FPretendErrors = on; }
    /// Tests on small file systems lower the free space a volume needs.
    void setMinimumFreeBytes(uint64_t bytes) { FMinimumFreeBytes = bytes; }
    /// File systems in memory (tmpfs, ramfs) are never scratch space: work files there take the
    /// memory the scan needs. Measurements that must leave the disk out allow them.
    void setMemoryFileSystemsAllowed(bool allowed) { FMemoryFileSystemsAllowed = allowed; }

    [[nodiscard]] const std::deque<Volume>& volumes() const { return FVolumes; }
    [[nodiscard]] const std::map<int32_t, std::vector<size_t>>& volumesByPriority() const
    {
        return FVolumeByPriority;
    }
    /// The scratch folder of a volume: WorkDir, "/", the scratch folder name, normalised.
    [[nodiscard]] std::string scratchFolder(const Volume& volume) const;
    /// The temporary folder ($TMPDIR when it names a folder, else /var/tmp) and its volume.
    [[nodiscard]] static std::string temporaryFolder();
    [[nodiscard]] static std::string temporaryVolume();
    /// Whether a name has the exact form of a work file: "QM" and 16 upper-case hex digits.
    [[nodiscard]] static bool isWorkFileName(const std::string& name);

    /// ScratchDir and the volumes.
    void describe(Log::ObjectDescriber& describer) const;

private:
    void applyDefaults(Volume& volume) const;
    /// The scratch folder exists as a folder only we may enter, or is made so.
    bool ensureScratchFolder(const std::string& folder) const;
    void logVolume(const Volume& volume) const;

    Threads::CriticalSection FLock;
    const OEM::Group* FOEM;
    std::string FScratchDir;
    std::deque<Volume> FVolumes;
    std::map<int32_t, std::vector<size_t>> FVolumeByPriority;
    bool FPretendErrors = false;
    uint64_t FMinimumFreeBytes = kMinimumFreeBytes;
    bool FMemoryFileSystemsAllowed = false;
};

}  // namespace QMApp
