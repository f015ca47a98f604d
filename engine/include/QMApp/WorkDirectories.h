#pragma once
// The scratch space: the volumes that may hold work files, the choice of a volume for each new
// work file, the user's choices kept between runs, and the removal of what is left at the end.
//
// The candidates of a scan, in the order they are tried: the work folder the user chose (when
// there is one), the listed volumes by priority (the fixed volumes of the device list and the
// volumes of the temporary folders, which are candidates whether or not the device list shows
// them), and last the save folder. A candidate on the scanned device or on a file system in
// memory is refused; when no candidate takes a work file, refusals() says why each did not.
//
// Runs of one user share the scratch folders (a second login, a run through pkexec, whose
// single-instance locks lie elsewhere). A run holds a shared lock on each scratch folder it
// puts work files in, from the first file until its end; clearing a folder of what ended runs
// left takes an exclusive lock, so a folder that a live run holds is never cleared.

#include "ErrorCodes/EResult.h"
#include "Platform/FileDescriptor.h"
#include "Threads/CriticalSection.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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
    /// Why a candidate took no work file.
    enum class ERefusal : int32_t
    {
        kNone = 0,
        kSwitchedOff,       ///< switched off in the stored settings
        kOnScannedDevice,   ///< it lies on the device being scanned
        kMemoryFileSystem,  ///< its file system keeps its files in memory
        kNotUsable,         ///< its scratch folder cannot be made, or is not this user's alone
        kNotEnoughSpace,    ///< less free space than a work file needs
        kNotWritable,       ///< no work file could be created in its scratch folder
    };
    struct Refusal
    {
        /// The work folder that was tried.
        std::string FFolder;
        ERefusal FReason = ERefusal::kNone;
        /// With kNotEnoughSpace: what it has free and what it needs.
        uint64_t FAvailableBytes = 0;
        uint64_t FNeededBytes = 0;
    };

    struct Volume
    {
        /// The volume's shortest mount point, without a trailing separator ("/" stays "/").
        std::string Root;
        /// The folder under which the scratch folder lies.
        std::string WorkDir;
        /// As loaded from the stored text or by default; what saveSettings stores.
        bool Enabled = true;
        int32_t Priority = 2;
        /// Switched off for this scan only (the scanned device's volume, a scratch folder that
        /// cannot be made); never stored.
        bool SwitchedOff = false;
        /// Why it is switched off.
        ERefusal Refused = ERefusal::kNone;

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

    /// Rebuilds the volume list from the engine's volumes of type "fixed disk" and the volumes
    /// of the temporary folders.
    void initVolumeList(const QM::Quillmark& engine);
    /// The same from the mount points of each fixed volume, in the volumes' order.
    void initVolumeList(const std::vector<std::vector<std::string>>& fixedVolumeMountPoints);
    /// Applies a stored "WorkDirectories" text to the listed volumes; volumes without an entry
    /// get the defaults.
    void loadSettings(const std::string& text);
    /// The entries of a stored text by Root; entries that do not parse are left out.
    [[nodiscard]] static std::map<std::string, Volume> parseSettings(const std::string& text);
    /// The text to store: every listed volume with its loaded Enabled flag.
    [[nodiscard]] std::string saveSettings() const;
    void rebuildVolumeByPriority();

    /// The start of a scan: every candidate is tried again (what was switched off for the last
    /// scan may have been mended); the work folder the user chose (empty: none) comes first,
    /// the save folder last.
    void beginScan(const std::string& chosenWorkFolder, const std::string& saveFolder);
    /// Switches off, for this scan, every candidate whose scratch folder lies on the device, one
    /// of its partitions or volumes, or a device stacked on one of those; logs each.
    void switchOffVolumesOn(const QM::Device& scanned);
    /// Creates the missing scratch folders of the usable volumes; failures are left to
    /// createFile.
    void prepareScan();
    /// The user said the folders were mended: candidates switched off for what a user can fix
    /// (a scratch folder that could not be made, a file that could not be created) are tried
    /// again. Scan thread waiting, lock held.
    void retryRefused();
    /// Why each candidate took no file, in the order tried, as the last createFile that found
    /// none saw it (or as noteFull left it). Lock held.
    [[nodiscard]] std::vector<Refusal> refusals() const { return FRefusals; }
    /// The file system of a work file ran full while it was written. Lock held.
    void noteFull(const std::string& workFile);
    /// A new, open work file with size bytes reserved, on the best usable volume; null when
    /// none could take it, with result 29 (out of space) or 5 (not creatable) from the last
    /// volume that failed, 0 when no volume is usable at all.
    [[nodiscard]] std::unique_ptr<Files::File> createFile(uint64_t size, ErrorCodes::EResult& result);
    /// The end of the run: deletes the work files this run made that are still there and gives
    /// up its hold on the scratch folders; then, in each scratch folder that no other live run
    /// holds, deletes the work files left, and the folder when it is empty.
    void removeScratchDirs();
    /// Deletes the work files in the scratch folder of each work folder given (only in a
    /// scratch folder this user owns alone and no live run holds), then each such folder that
    /// is empty. Answers the folders from which something was removed, each with its number of
    /// work files.
    std::vector<std::pair<std::string, size_t>> removeLeftovers(const std::vector<std::string>& workFolders);
    /// The scratch folders this run holds.
    [[nodiscard]] std::vector<std::string> heldScratchFolders() const;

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
    /// The temporary folder, and /var/tmp when that is another folder.
    [[nodiscard]] static std::vector<std::string> temporaryFolders();
    /// The chosen work folder and the save folder of the scan, as candidates.
    [[nodiscard]] const std::optional<Volume>& chosenVolume() const { return FChosen; }
    [[nodiscard]] const std::optional<Volume>& lastResortVolume() const { return FLastResort; }
    /// Whether a name has the exact form of a work file: "QM" and 16 upper-case hex digits.
    [[nodiscard]] static bool isWorkFileName(const std::string& name);
    /// Whether the path is a work file in the scratch folder of one of the candidates.
    [[nodiscard]] bool isWorkFile(const std::string& path) const;

    /// ScratchDir and the volumes.
    void describe(Log::ObjectDescriber& describer) const;

private:
    void applyDefaults(Volume& volume) const;
    /// A candidate of one folder (the chosen work folder, the save folder).
    [[nodiscard]] static std::optional<Volume> folderCandidate(const std::string& folder, int32_t priority);
    /// The candidates in the order createFile tries them; each group of one priority starts at
    /// a random member.
    [[nodiscard]] std::vector<Volume*> candidatesInOrder();
    void switchOff(Volume& volume, ERefusal reason);
    /// What clearing one scratch folder did.
    struct Cleared
    {
        /// A live run holds it (or it cannot be locked): nothing was touched.
        bool FHeldElsewhere = false;
        size_t FFiles = 0;
        bool FFolderRemoved = false;
    };
    /// Deletes the work files of one scratch folder this user owns alone and no live run
    /// holds, then the folder when it is empty.
    Cleared clearScratchFolder(const std::string& folder) const;
    /// The scratch folder exists as a folder only we may enter, or is made so.
    static bool ensureScratchFolder(const std::string& folder);
    /// The same, and this run holds it (a shared lock, see the top of this file).
    bool holdScratchFolder(const std::string& folder);
    void logVolume(const Volume& volume) const;

    Threads::CriticalSection FLock;
    const OEM::Group* FOEM;
    std::string FScratchDir;
    std::deque<Volume> FVolumes;
    std::map<int32_t, std::vector<size_t>> FVolumeByPriority;
    std::optional<Volume> FChosen;
    std::optional<Volume> FLastResort;
    std::vector<Refusal> FRefusals;
    /// The scratch folders this run holds, each with its shared lock.
    std::map<std::string, Platform::FileDescriptor> FHeld;
    /// The random numbers of the work files this run made, by scratch folder.
    std::map<std::string, std::vector<uint64_t>> FMade;
    bool FPretendErrors = false;
    uint64_t FMinimumFreeBytes = kMinimumFreeBytes;
    bool FMemoryFileSystemsAllowed = false;
};

}  // namespace QMApp
