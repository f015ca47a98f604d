#pragma once
// What the recovery program keeps outside its windows, without any window: the recovery
// engine, the device lists and their visibility rules, the device variables, the user's
// settings (language, save folder, categories, brand), the file types with their metadata
// rows, the brands, the scratch space, and the scan (start, options, events, progress, cancel).
//
// QMApp::QMBaseController (kx_app) is the controller layer that joins this model to the GUI
// controller: it derives from Application::GUIController and from this class, owns the scan
// result with its image caches and runs the save queue. Everything here builds and tests
// without wx, so the sanitizer build covers it.
//
// One instance per process (instance()); the static helpers reach it through that pointer.
// Everything runs on the GUI thread; only the scan and save threads it starts work elsewhere,
// and they share nothing with it but their own locked fields and event rings.

#include "ErrorCodes/EResult.h"
#include "FileInf/EFileType.h"
#include "FileInf/FileInformation.h"
#include "QMApp/EDataTypeCategory.h"
#include "QMApp/EScanMode.h"
#include "Utils/Time.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Application
{
class Controller;
}
namespace Configuration
{
class Group;
}
namespace QM
{
class Device;
class Quillmark;
}  // namespace QM
namespace Translation
{
class VariableSet;
}

namespace QMApp
{

class BrandDefinition;
class SaveThread;
class ScanThread;
class ScanThreadEvent;
class WorkDirectories;

class ControllerModel
{
public:
    /// The limit of the engine's block cache when "Settings/IOCacheMB" is absent.
    static constexpr uint32_t kDefaultCacheBytes = 128u << 20;
    /// The largest "Settings/IOCacheMB" that a 32-bit byte count holds.
    static constexpr int32_t kLargestCacheMB = 4095;
    /// The highest n of a scan folder's " (n)" before the last candidate is taken as it is.
    static constexpr int32_t kMaxSessionFolderNumber = 1000;
    /// A limited drain of scan events goes on for this long, and takes at least kMinEventsPerTick.
    static constexpr int64_t kEventDrainMicroseconds = 8000;
    static constexpr int32_t kMinEventsPerTick = 10;

    /// controller: the base layer of the same object (OEM tree, user values, translations).
    explicit ControllerModel(Application::Controller& controller);
    virtual ~ControllerModel();
    ControllerModel(const ControllerModel&) = delete;
    ControllerModel& operator=(const ControllerModel&) = delete;

    /// The process's model, or null.
    [[nodiscard]] static ControllerModel* modelInstance();

    // ---- Start-up ----------------------------------------------------------------------
    /// The search folders of the started programs (Tessary, Driveward): the resource and
    /// program folders, never the start-up folder.
    void addProgramSearchFolders();
    /// Creates the engine and sets its block-cache limit from "Settings/IOCacheMB".
    void initEngine();
    /// The stored language, the excluded file types, the file types, the brands, the enabled
    /// categories and the fault-injection switches. Throws OEM::OEMError for a missing
    /// required key.
    void initSettings();
    /// The decoder program started for raw photos: "Tessary" in the helper-program folder
    /// (libexec/kestrelix when installed, the program folder in the build tree).
    [[nodiscard]] std::string getDecoderPath() const;
    /// Stores the scratch-space settings (after the first rescan) and removes the scratch
    /// folders (after a scan); runs once, at the latest in the destructor.
    void shutdownScratchSpace();
    /// At start-up, after the single-instance check: removes the work files and scratch
    /// folders a run that did not end left behind, and logs what it removed.
    void removeLeftoverWorkFiles();

    // ---- Device list -------------------------------------------------------------------
    /// Rebuilds FAllDevices and FDevices; nothing while a scan or a save runs. The most-derived
    /// controller runs it inside its device-scanning dialog.
    virtual void rescanDevices();
    /// The visibility test of one device.
    [[nodiscard]] bool includeDevice(const QM::Device* device);
    /// The sort key of a listed device: class, type rank, then model and serial, the first
    /// mount point or the file name.
    [[nodiscard]] static std::string getDeviceSortKey(const QM::Device& device);
    /// The first listed device with exactly that identifier, else the first of all devices.
    [[nodiscard]] QM::Device* findDevice(const std::string& identifier) const;
    /// Opens a disk image file as a device (not during a scan), rescans, finds it. When it is
    /// not listed afterwards, null, with why in result (when given).
    static QM::Device* addImageFile(const std::string& path, ErrorCodes::EResult* result = nullptr);
    /// What makes the file at path unfit to be read as a disk, as the key of a text of the
    /// translations: "ImageFile.Missing" (nothing there), "ImageFile.NotAFile" (a folder, a
    /// pipe, a socket), "ImageFile.Empty", "ImageFile.TooSmall" (less than one sector, so no
    /// volume fits); empty for a file that may be one, and for a block device.
    [[nodiscard]] static std::string imageFileProblem(const std::string& path);
    /// An image file smaller than this cannot hold a volume (its boot sector alone is this long).
    static constexpr uint64_t kSmallestImageFile = 512;
    [[nodiscard]] static size_t getDeviceCount();
    /// std::out_of_range for an index outside the list.
    [[nodiscard]] static QM::Device* getDevice(size_t index);
    [[nodiscard]] static size_t getAllDeviceCount();
    [[nodiscard]] static QM::Device* getAllDevice(size_t index);
    [[nodiscard]] const std::vector<QM::Device*>& devices() const { return FDevices; }
    [[nodiscard]] const std::vector<QM::Device*>& allDevices() const { return FAllDevices; }
    [[nodiscard]] std::string selectedDeviceName() const;
    [[nodiscard]] QM::Device* selectedDevice() const;
    static void setSelectedDevice(const std::string& identifier);
    /// Counts the file systems on the selected device (both counts 0 on an error).
    void countFileSystems();
    [[nodiscard]] int32_t getConfidentFileSystems() const { return FConfidentFileSystems; }
    [[nodiscard]] int32_t getOtherFileSystems() const { return FOtherFileSystems; }
    [[nodiscard]] bool isScanModeAvailable(EScanMode mode) const;
    [[nodiscard]] EScanMode getDefaultScanMode() const;
    /// "None" for -1 and any value outside 0 to 4.
    [[nodiscard]] static std::string getScanModeName(EScanMode mode);
    /// 0 to 4 for the exact names, -1 for anything else.
    [[nodiscard]] static EScanMode getScanModeByName(const std::string& name);

    // ---- Device variables --------------------------------------------------------------
    /// The variables every text about a device uses: the handle's own, then those of a disk,
    /// a volume or an image file, with the disk of a volume and the first volume of a disk.
    /// Also "DeviceName" (deviceName).
    void fillInDeviceVars(const QM::Device* device, Translation::VariableSet& variables) const;
    /// How every text names the device to the user: a disk by vendor and model with its
    /// /dev node ("SanDisk Ultra (/dev/sdb)"), a volume by its label (else its disk's model)
    /// with its node, either by its node alone when it has no name, an image file by its path.
    [[nodiscard]] std::string deviceName(const QM::Device& device) const;

    // ---- User settings, categories and brands ------------------------------------------
    /// Switches the interface language; an id that no loaded translation answers changes
    /// nothing.
    void setLanguage(const std::string& id);
    void setShowAllDevices(bool show);
    [[nodiscard]] bool getShowAllDevices() const;
    [[nodiscard]] std::string getSaveDirectory() const;
    static void setSaveDirectory(const std::string& folder);
    /// The work folder the user chose for the files a scan finds (the user value
    /// "WorkFolder"); empty: chosen by the program.
    [[nodiscard]] std::string getWorkFolder() const;
    static void setWorkFolder(const std::string& folder);
    /// The documents folder and the translation of "Generic.SaveDirectory"; $HOME/Recovered
    /// when there is no documents folder.
    [[nodiscard]] std::string getDefaultSaveDirectory() const;
    [[nodiscard]] std::string getCategoryFolderName(EDataTypeCategory category) const;
    /// The scan's output folder (category -1) or one category's folder in it. Named only.
    [[nodiscard]] std::string getCategorySaveDirectory(EDataTypeCategory category) const;
    /// The folder, inside the scan's output folder, that takes files whose bytes are not all
    /// there: the translation of "Generic.IncompleteSaveDirectory" ("Incomplete").
    [[nodiscard]] std::string getIncompleteSaveDirectory() const;
    void setCategoryEnabled(EDataTypeCategory category, bool enabled);
    [[nodiscard]] bool isCategoryEnabled(EDataTypeCategory category) const;
    [[nodiscard]] bool anyCategoryEnabled() const;
    [[nodiscard]] static std::string getCategoryName(EDataTypeCategory category);
    [[nodiscard]] static EDataTypeCategory getCategoryByName(const std::string& name);
    [[nodiscard]] static EDataTypeCategory getCategoryOfFileCategory(int32_t fileCategory);
    /// The folder category of a file type.
    [[nodiscard]] static EDataTypeCategory getCategoryOfFileType(FileInf::EFileType type);
    /// The engine's enabled types from the brand, the exclusions and the categories.
    void applyEnabledCategories();
    void setFileTypeEnabled(FileInf::EFileType type, bool enabled);
    [[nodiscard]] bool isFileTypeEnabled(FileInf::EFileType type) const;
    [[nodiscard]] size_t getFileTypeCount() const { return FFileTypes.size(); }
    /// std::out_of_range for an index outside the list.
    [[nodiscard]] FileInf::EFileType getFileType(size_t index) const;
    [[nodiscard]] const std::vector<FileInf::EFileType>& fileTypes() const { return FFileTypes; }
    [[nodiscard]] const std::set<FileInf::EFileType>& excludedFileTypes() const { return FExcludedFileTypes; }
    [[nodiscard]] const BrandDefinition* findBrand(const std::string& name) const;
    [[nodiscard]] const std::vector<std::unique_ptr<BrandDefinition>>& brands() const { return FBrands; }
    void setSelectedBrand(const std::string& name);
    /// The stored brand when it exists; a stale one is cleared.
    [[nodiscard]] std::string getSelectedBrand();

    // ---- File types and item properties ------------------------------------------------
    void initFileTypes();
    void initBrands();
    /// "10 Width" gives "Width"; a name whose text before its first blank is not a whole
    /// integer stays as it is.
    [[nodiscard]] static std::string stripSortPrefix(const std::string& name);
    [[nodiscard]] const std::vector<FileInf::EAttribute>& getMetaInfo(FileInf::EFileType type) const;
    /// Appends the translated (label, value) rows of the file's metadata, in display order.
    void getItemProperties(const FileInf::FileInformation& information,
                           std::vector<std::pair<std::wstring, std::wstring>>& rows);

    // ---- Scan control ------------------------------------------------------------------
    void setScanMode(EScanMode mode) { FScanMode = mode; }
    [[nodiscard]] EScanMode getScanMode() const { return FScanMode; }
    /// Starts a scan of the selected device; nothing while a scan or a save runs.
    void startScan();
    /// Keeps work files off the selected device: switches off, for this scan, every scratch
    /// volume that lies on it, on one of its volumes or on a device stacked on those.
    void disableWorkDirectoriesOnScanDevice();
    void resumeScan();
    void cancelScan();
    /// The user's answer to the question of a waiting scan: Yes tries the work folders again
    /// (also those refused for what the user may have mended) and resumes; No cancels.
    void answerScanQuestion(bool retry);
    /// Why each work folder took no work file, as the waiting scan saw it: one line per folder,
    /// the translation of "WorkFolder.Refused.<kind>" with Folder, Available and Needed.
    [[nodiscard]] std::string describeScanRefusals() const;
    [[nodiscard]] bool isScanning() const { return FScanThread != nullptr; }
    [[nodiscard]] bool isScanSuspended() const;
    /// 1 waiting for scratch space, 2 waiting after a work file could not be created, else 0.
    [[nodiscard]] int32_t getScanSuspendReason() const;
    [[nodiscard]] float getScanProgress() const;
    [[nodiscard]] uint64_t getCurrentSector() const;
    [[nodiscard]] uint64_t getCurrentBPS() const;
    [[nodiscard]] uint64_t getOverallBPS() const;
    [[nodiscard]] uint64_t getErrorBlocks() const;
    [[nodiscard]] const Utils::Time& getScanStartTime() const { return FScanStartTime; }
    [[nodiscard]] const std::string& getSessionFolder() const { return FSessionFolder; }
    /// Moves queued scan events to handleScanThreadEvent: limited, for kEventDrainMicroseconds
    /// but at least kMinEventsPerTick events; otherwise until the ring is empty. Nothing while
    /// the scan waits for the user.
    void drainScanEvents(bool limited);
    /// The scan part of the periodic update: drains the running scan, or collects the ended
    /// one (every event left, its result, then the thread).
    void updateScan();
    [[nodiscard]] ErrorCodes::EResult getLastScanResult() const { return FLastScanResult; }
    /// What an ended scan did, kept from the end of its thread until the next scan starts.
    struct ScanFigures
    {
        uint64_t FBytesRead = 0;  ///< read from the device; a block read twice counts twice
        uint64_t FErrorBlocks = 0;
        uint64_t FMicroseconds = 0;  ///< from the start to the end of the scan thread
        ErrorCodes::EResult FResult = ErrorCodes::resOK;
        /// Bytes per second over the whole scan; 0 for a scan that took no time.
        [[nodiscard]] uint64_t averageBytesPerSecond() const;
    };
    /// The figures of the last scan once its thread has ended; none while a scan runs or
    /// before the first.
    [[nodiscard]] const std::optional<ScanFigures>& getLastScanFigures() const { return FLastScanFigures; }
    [[nodiscard]] bool isSaving() const { return FSaveThread != nullptr; }
    static void setDefragmentation(bool on);
    [[nodiscard]] static bool getDefragmentation();

    [[nodiscard]] bool getPretendSaveErrors() const { return FPretendSaveErrors; }
    [[nodiscard]] bool getPretendScratchErrors() const { return FPretendScratchErrors; }
    [[nodiscard]] QM::Quillmark* getEngine() const { return FEngine.get(); }
    [[nodiscard]] WorkDirectories& getWorkDirectories() { return *FWorkDirectories; }
    [[nodiscard]] ScanThread* getScanThread() const { return FScanThread.get(); }

    // ---- Hooks for a derived controller ------------------------------------------------
    virtual void onCategoriesChanged();
    virtual void onSaveDirectoryChanged();
    virtual void onBrandChanged();
    virtual void onSelectedDeviceChanged();

protected:
    /// The engine of this run; tests hand in one over a device manager of their own.
    [[nodiscard]] virtual std::unique_ptr<QM::Quillmark> createEngine();
    /// One scan event, on the GUI thread; the caller deletes it afterwards.
    virtual void handleScanThreadEvent(ScanThreadEvent& event);
    /// The next event of the scan, or null at once.
    [[nodiscard]] virtual ScanThreadEvent* takeScanEvent();
    /// The scan waits for the user's answer: no events are taken meanwhile.
    [[nodiscard]] virtual bool isScanWaiting() const;
    /// The scan thread has ended and every event was handled.
    virtual void scanEnded(ErrorCodes::EResult result);

    /// The user values: the store's tree, or one for this run only when no store could be
    /// opened (so the run's choices still hold).
    [[nodiscard]] Configuration::Group& userValues() const;
    /// The holder for the log lines of this layer: the controller.
    [[nodiscard]] Application::Controller& controller() const { return FController; }

    /// A directory entry of that name exists where the scan folder would go.
    [[nodiscard]] bool isSessionFolderTaken(const std::string& path) const;
    void nameSessionFolder();
    void applyScanModeOptions();
    void logFileTypes();
    [[nodiscard]] bool holdsSystemVolume(const QM::Device& device) const;
    [[nodiscard]] bool passesUSBFilter(const QM::Device& device, const std::string& list) const;
    void loadExcludedFileTypes();
    void loadPretendSwitches();

    Application::Controller& FController;
    std::unique_ptr<Configuration::Group> FSessionValues;
    std::unique_ptr<QM::Quillmark> FEngine;
    std::vector<std::unique_ptr<BrandDefinition>> FBrands;
    std::vector<QM::Device*> FDevices;
    std::vector<QM::Device*> FAllDevices;
    std::vector<FileInf::EFileType> FFileTypes;
    std::vector<std::vector<FileInf::EAttribute>> FMetaInfo;
    std::set<FileInf::EFileType> FExcludedFileTypes;
    int32_t FConfidentFileSystems = 0;
    int32_t FOtherFileSystems = 0;
    std::unique_ptr<WorkDirectories> FWorkDirectories;
    std::unique_ptr<ScanThread> FScanThread;
    std::unique_ptr<SaveThread> FSaveThread;
    bool FWorkDirectoriesLoaded = false;
    bool FScanRan = false;
    bool FScratchSpaceShutDown = false;
    std::string FSessionFolder;
    EScanMode FScanMode = smNone;
    bool FPretendScratchErrors = false;
    bool FPretendSaveErrors = false;
    Utils::Time FScanStartTime;
    uint64_t FLastErrorBlocks = 0;
    ErrorCodes::EResult FLastScanResult = ErrorCodes::resOK;
    /// The scanned device's block size, taken when the scan starts (the device may be gone
    /// when it ends).
    uint32_t FScanBlockSize = 0;
    /// The scan's start on a clock that never jumps, for its length.
    std::chrono::steady_clock::time_point FScanSteadyStart;
    std::optional<ScanFigures> FLastScanFigures;
};

}  // namespace QMApp
