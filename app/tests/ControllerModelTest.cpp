// The controller model without windows: which devices are listed and in which order, the
// device variables, the user's settings (language, save folder, categories, brand), the brands,
// the file types and their properties rows, the engine's cache limit, and the scan folder's
// name.

#include "QMApp/ControllerModel.h"

#include "AppTestSupport.h"
#include "FakeDevices.h"

#include "Application/Controller.h"
#include "Application/ControllerFlowRules.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "FileInf/FileInformation.h"
#include "FileInf/FileTypes.h"
#include "Files/File.h"
#include "Log/ELogLevel.h"
#include "OEM/Group.h"
#include "OEM/TypedValue.h"
#include "OEM/Value.h"
#include "Platform/Locale.h"
#include "QM/Device.h"
#include "QM/Quillmark.h"
#include "QMApp/BrandDefinition.h"
#include "QMApp/SaveThread.h"
#include "QMApp/WorkDirectories.h"
#include "Translation/Translation.h"
#include "Translation/TranslationManager.h"
#include "Translation/VariableSet.h"
#include "Utils/StringUtils.h"
#include "Utils/UnicodeConversion.h"

#include "KxTest/LogCapture.h"
#include "KxTest/ScopedEnv.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;
using KxAppTest::FakeDeviceManager;
using KxAppTest::FreshHome;
using QMApp::ControllerModel;

namespace
{

bool hasText(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// The base layer and the model of one controller, over fake devices.
class ModelController : public Application::Controller, public ControllerModel
{
public:
    // Without a fake the engine is made over the machine's own devices. The tests declare the fake
    // before the controller, so it outlives the engine that holds the pointer. The Controller base
    // comes first in the list of bases and is complete when ControllerModel gets its reference.
    explicit ModelController(FakeDeviceManager* devices = nullptr)
        : ControllerModel(static_cast<Application::Controller&>(*this)), FDevicesManager(devices)
    {
    }
    // Done in this destructor, while both bases still stand. The tests with two runs depend on it:
    // leaving the block of a controller is the end of a run, after which its work files must be
    // gone.
    ~ModelController() override { shutdownScratchSpace(); }

    /// The engine and the settings, as the controller's start-up makes them.
    void start()
    {
        // The engine comes first, then the settings. The cache test calls initEngine() alone,
        // because the limit is already in place after this step.
        initEngine();
        initSettings();
    }
    using ControllerModel::nameSessionFolder;
    // Takes the place of the moment a scan starts. The scan folder's test calls it before
    // nameSessionFolder() so that the name can carry the current time.
    void stampScanStart() { FScanStartTime = Utils::Time::now(); }
    void setSessionFolder(const std::string& name) { FSessionFolder = name; }
    Configuration::Group& values() { return userValues(); }
    /// What the start of a scan does to the scratch space, without the scan.
    void prepareScratchSpace()
    {
        // The work folder and the save folder are handed over before the scratch space is
        // prepared. FScanRan is set by hand, since no scan runs here that could set it.
        FWorkDirectories->beginScan(getWorkFolder(), getSaveDirectory());
        FWorkDirectories->prepareScan();
        FScanRan = true;
    }

protected:
    std::unique_ptr<QM::Quillmark> createEngine() override
    {
        return FDevicesManager ? std::make_unique<QM::Quillmark>(FDevicesManager) : std::make_unique<QM::Quillmark>();
    }

private:
    FakeDeviceManager* FDevicesManager;
};

/// Sets (or replaces) an OEM value, making its groups.
void setOEM(OEM::Group& root, const std::string& path, const OEM::TypedValue& value)
{
    // Walks down one group for each "/" in the path. For "Settings/MetaInfo/Image/GIF/10 Height"
    // it goes through Settings, MetaInfo, Image and GIF, and what follows the last slash, "10
    // Height", is the value's name. A path without a slash would put the value into the root.
    OEM::Group* group = &root;
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        const std::string name = path.substr(start, slash - start);
        const int32_t index = group->findGroup(name);
        // A negative index means that the group is not there yet, so it is added and the walk goes
        // on inside it.
        group = index >= 0 ? &group->groupAt(index) : group->addGroup(name, "");
        start = slash + 1;
    }
    const std::string name = path.substr(start);
    (void)group->removeValue(name);
    // The old value is removed before this one is added, so the name is held once. Whether there
    // was an old value does not matter here, which is why that answer is dropped.
    group->addValue(name, "", value);
}

// The path needs a group part: the last slash parts the group, looked up in one go, from the name.
// The tests use this to see what the controller does without a key that the defaults contain.
void removeOEM(OEM::Group& root, const std::string& path)
{
    const size_t slash = path.rfind('/');
    (void)root.group(path.substr(0, slash)).removeValue(path.substr(slash + 1));
}

// Keeps the order of the list, so comparing the result with an expected list checks the sorting as
// well as which devices are there.
std::vector<std::string> identifiers(const std::vector<QM::Device*>& devices)
{
    std::vector<std::string> ids;
    for (const QM::Device* device : devices)
        ids.emplace_back(device->getIdentifier());
    return ids;
}

// Reads the file anew on each call, so a test can look at the log once, go on, and then look for
// lines written since.
std::string logOf(const FreshHome& home) { return KxAppTest::readText(home.debugLog()); }

}  // namespace

// ---- Device list --------------------------------------------------------------------------

TEST(ControllerModel, DeviceListFollowsTheVisibilityRulesAndTheSortOrder)
{
    FreshHome home("model-device-list");
    FakeDeviceManager devices;
    // Two identical sticks (same model, no serial) and two loop disks without model or serial:
    // equal keys, all listed, ordered by identifier.
    devices.disk("PD:stick-b").FModel = "Stick";
    devices.disk("PD:stick-a").FModel = "Stick";
    auto& root = devices.disk("PD:root");
    root.FType = Devices::pdtFixedDisk;
    root.FHoldsRoot = true;
    devices.disk("PD:fixed").FType = Devices::pdtFixedDisk;
    devices.disk("PD:loop1").FType = Devices::pdtOther;
    devices.disk("PD:loop0").FType = Devices::pdtOther;
    devices.disk("PD:unknown").FType = Devices::pdtUnknown;
    devices.disk("PD:floppy").FType = Devices::pdtFloppy;
    devices.disk("PD:cd").FType = Devices::pdtCDDVD;
    auto& empty = devices.disk("PD:empty-reader");
    empty.FReady = false;
    empty.FModel = "Reader";
    devices.volume("LD:unmounted-2");
    devices.volume("LD:unmounted-1");
    devices.volume("LD:media").FMountPoints = {"/media/user/CARD/"};
    // All four-way ties aside, the identifier settles equal keys: LD:beyond comes before
    // LD:unmounted-1, which comes before LD:unmounted-2 although it was added later.
    devices.volume("LD:beyond").FMountPoints = {"~/late/"};  // after "ZZZ": ties with the unmounted
    auto& rootVolume = devices.volume("LD:rootfs");
    rootVolume.FType = Devices::ldtFixedDisk;
    rootVolume.FHoldsRoot = true;
    rootVolume.FMountPoints = {"/"};
    devices.image("/images/b.img");
    devices.image("/images/a.img").FReady = false;

    ModelController controller(&devices);
    controller.start();
    controller.rescanDevices();

    // Disks come first, then volumes, then image files. Of the 17 devices four are left out,
    // namely PD:root, PD:fixed, PD:unknown and LD:rootfs, which leaves 13. The empty reader and
    // a.img are not ready but are listed all the same, until NotReadyVisible is turned off further
    // down.
    const std::vector<std::string> listed = {
        "PD:empty-reader", "PD:stick-a", "PD:stick-b", "PD:floppy", "PD:cd",    "PD:loop0",      "PD:loop1",
        "LD:media",        "LD:beyond", "LD:unmounted-1", "LD:unmounted-2", "/images/a.img", "/images/b.img"};
    EXPECT_EQ(identifiers(controller.devices()), listed);
    EXPECT_EQ(controller.allDevices().size(), 17u);
    EXPECT_EQ(ControllerModel::getDeviceCount(), listed.size());
    // The index equal to the count is the first one outside the list, and it must throw rather
    // than read past the end.
    EXPECT_THROW((void)ControllerModel::getDevice(listed.size()), std::out_of_range);
    EXPECT_THROW((void)ControllerModel::getAllDevice(17), std::out_of_range);
    // A hidden device is still found, through the list of all devices.
    ASSERT_NE(controller.findDevice("PD:fixed"), nullptr);
    // A part of an identifier finds nothing: the comparison is of the whole text, and an unknown
    // name gives null.
    EXPECT_EQ(controller.findDevice("PD:fixe"), nullptr);

    // All devices: fixed and unknown types too, but never the disk and volume of "/".
    controller.setShowAllDevices(true);
    controller.rescanDevices();
    std::vector<std::string> all = identifiers(controller.devices());
    EXPECT_TRUE(std::count(all.begin(), all.end(), "PD:fixed") == 1 && std::count(all.begin(), all.end(), "PD:unknown") == 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "PD:root"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "LD:rootfs"), 0);
    // Showing all devices does not lift the ban on the disk of "/"; this key does. The list is
    // built by the rescan, so one follows each change before the list is looked at again.
    setOEM(controller.oem(), "Settings/Devices/SystemDriveVisible", OEM::TypedValue(true));
    controller.rescanDevices();
    all = identifiers(controller.devices());
    EXPECT_EQ(std::count(all.begin(), all.end(), "PD:root"), 1);

    // Devices that are not ready, with NotReadyVisible off; a missing type key hides its type
    // (even with all devices shown) and is logged.
    controller.setShowAllDevices(false);
    setOEM(controller.oem(), "Settings/Devices/NotReadyVisible", OEM::TypedValue(false));
    removeOEM(controller.oem(), "Settings/Devices/PhysicalCDDVD");
    controller.setShowAllDevices(true);
    controller.rescanDevices();
    all = identifiers(controller.devices());
    for (const char* hidden : {"PD:empty-reader", "/images/a.img", "PD:cd"})
        EXPECT_EQ(std::count(all.begin(), all.end(), hidden), 0) << hidden;
    EXPECT_TRUE(hasText(logOf(home), "Missing OEM Value Settings/Devices/PhysicalCDDVD"));
}

TEST(ControllerModel, SpecificUSBOnlyListsTheNamedUSBDisksAndImageFiles)
{
    FreshHome home("model-usb-only");
    FakeDeviceManager devices;
    auto& sandisk = devices.disk("PD:sandisk");
    sandisk.FVendorId = 0x0781;
    sandisk.FProductId = 0x5567;
    auto& other = devices.disk("PD:other-sandisk");
    other.FVendorId = 0x0781;
    other.FProductId = 0x5581;
    // The bus matters as well as the ids. This disk on the SCSI bus is listed when its vendor is
    // named, while the SATA disk below has the very ids of PD:sandisk and is never expected in a
    // row.
    auto& scsi = devices.disk("PD:scsi");
    scsi.FBus = Devices::btSCSI;
    scsi.FVendorId = 0x090c;
    scsi.FProductId = 0x1000;
    auto& sata = devices.disk("PD:sata");
    sata.FBus = Devices::btSATA;
    sata.FVendorId = 0x0781;
    sata.FProductId = 0x5567;
    devices.disk("PD:no-ids");
    devices.volume("LD:volume").FMountPoints = {"/media/x/"};
    devices.image("/images/card.img");

    ModelController controller(&devices);
    controller.start();
    struct Case
    {
        const char* FList;
        std::vector<std::string> FListed;
    };
    // An entry is a hexadecimal vendor id, with or without 0x and leading zeros, and may add a
    // product id after a slash. "0781" takes both disks of that vendor, "0781/5581" only one, and
    // "90c" matches 0x090c. In "zz;;1234" the first piece is no number, the second is empty and
    // the third names a vendor that no disk here has. The volume drops out in each row, the image
    // file stays.
    const Case cases[] = {
        {"0781", {"PD:other-sandisk", "PD:sandisk", "/images/card.img"}},
        {"0x0781/0x5567", {"PD:sandisk", "/images/card.img"}},
        {"0781/5581, 90c", {"PD:other-sandisk", "PD:scsi", "/images/card.img"}},
        {"0781/", {"/images/card.img"}},  // an empty product id is 0, which no disk has
        {"zz;;1234", {"/images/card.img"}},
    };
    for (const Case& c : cases) {
        // One controller serves the whole table. Each round replaces the value and rescans, so a
        // filter remembered from the row before would show up as a wrong list.
        setOEM(controller.oem(), "Settings/Devices/SpecificUSBOnly", OEM::TypedValue(c.FList));
        controller.rescanDevices();
        EXPECT_EQ(identifiers(controller.devices()), c.FListed) << c.FList;
    }
}

TEST(ControllerModel, SelectionAndScanModes)
{
    FreshHome home("model-selection");
    FakeDeviceManager devices;
    devices.image("/images/card.img");
    ModelController controller(&devices);
    controller.start();
    controller.rescanDevices();
    EXPECT_EQ(controller.selectedDevice(), nullptr);
    ControllerModel::setSelectedDevice("/images/card.img");
    EXPECT_EQ(controller.selectedDeviceName(), "/images/card.img");
    ASSERT_NE(controller.selectedDevice(), nullptr);
    // An image file opened later is listed at once.
    ErrorCodes::EResult result = ErrorCodes::resInternalError;
    QM::Device* added = ControllerModel::addImageFile("/images/other.img", &result);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->getIdentifier(), "/images/other.img");
    EXPECT_EQ(result, ErrorCodes::resOK);
    // One the engine refuses is not listed, and the caller learns why.
    devices.FAddImageResult = ErrorCodes::resUnsupportedDevice;
    EXPECT_EQ(ControllerModel::addImageFile("/images/refused.img", &result), nullptr);
    EXPECT_EQ(result, ErrorCodes::resUnsupportedDevice);
    devices.FAddImageResult = ErrorCodes::resOK;

    struct Mode
    {
        QMApp::EScanMode FMode;
        const char* FName;
    };
    const Mode modes[] = {{QMApp::smNone, "None"},
                          {QMApp::smContentNonOverlapping, "ContentNonOverlapping"},
                          {QMApp::smContentOverlapping, "ContentOverlapping"},
                          {QMApp::smFileSystemUndelete, "FileSystemUndelete"},
                          {QMApp::smFileSystemNormal, "FileSystemNormal"},
                          {QMApp::smFileSystemExtended, "FileSystemExtended"}};
    // Each mode goes to its name and back, so the two lookups have to agree with each other and
    // with the fixed spelling.
    for (const Mode& mode : modes) {
        EXPECT_EQ(ControllerModel::getScanModeName(mode.FMode), mode.FName);
        EXPECT_EQ(ControllerModel::getScanModeByName(mode.FName), mode.FMode);
    }
    // A number that belongs to no mode reads as "None", and in the other direction an unknown name
    // reads as smNone. The name in lower case counts as unknown, since the comparison heeds case.
    EXPECT_EQ(ControllerModel::getScanModeName(static_cast<QMApp::EScanMode>(7)), "None");
    EXPECT_EQ(ControllerModel::getScanModeByName("filesystemnormal"), QMApp::smNone);
    // Nothing counted: content scans and the extended analysis only.
    EXPECT_FALSE(controller.isScanModeAvailable(QMApp::smFileSystemUndelete));
    EXPECT_FALSE(controller.isScanModeAvailable(QMApp::smFileSystemNormal));
    EXPECT_TRUE(controller.isScanModeAvailable(QMApp::smFileSystemExtended));
    EXPECT_FALSE(controller.isScanModeAvailable(QMApp::smNone));
    // With nothing counted, the undelete and the normal file-system scan are off, and the default
    // is a content scan.
    EXPECT_EQ(controller.getDefaultScanMode(), QMApp::smContentOverlapping);
}

// ---- Device variables -------------------------------------------------------------------

TEST(ControllerModel, DeviceVariablesOfADiskAVolumeAndAnImageFile)
{
    FreshHome home("model-variables");
    FakeDeviceManager devices;
    auto& disk = devices.disk("PD:card");
    // The blanks and the tab are there to be trimmed. The model and the hardware serial come out
    // without them, while the media serial " 12ab " keeps its blanks.
    disk.FModel = "  Card Reader \t";
    disk.FSerial = "0001 ";
    disk.FMediaSerial = " 12ab ";
    // The second volume does not exist. LogicalDeviceCount still says 2, because it counts the
    // names the disk gives and not the volumes found under them.
    disk.FVolumes = {"LD:card1", "LD:gone"};
    auto& volume = devices.volume("LD:card1");
    volume.FMountPoints = {"/media/u/CARD/", "/mnt/card/"};
    volume.FDisks = {"PD:card"};
    volume.FLabel = "CARD";
    volume.FSerial = "2A1B-33C4";
    // Its only disk is absent. The volume's own variables are filled in all the same, those of a
    // disk such as BusType are left out, and the log names the disk that was not there.
    devices.volume("LD:orphan").FDisks = {"PD:gone"};
    auto& image = devices.image("/images/part.img");
    image.FBegin = 1048576;
    image.FEnd = 3145728;

    ModelController controller(&devices);
    controller.start();
    controller.rescanDevices();

    Translation::VariableSet diskVariables;
    // A variable the caller set beforehand must survive the fill, even one as basic as the
    // identifier.
    diskVariables.set("Identifier", std::string("kept"));
    controller.fillInDeviceVars(controller.findDevice("PD:card"), diskVariables);
    EXPECT_EQ(diskVariables.get("Identifier"), "kept");
    EXPECT_EQ(diskVariables.get("DeviceClass"), "dcPhysical");
    EXPECT_EQ(diskVariables.get("BusType"), "btUSB");
    EXPECT_EQ(diskVariables.get("PhysicalDeviceType"), "pdtRemovableDisk");
    EXPECT_EQ(diskVariables.get("HardwareModel"), "Card Reader");
    EXPECT_EQ(diskVariables.get("HardwareSerial"), "0001");
    EXPECT_EQ(diskVariables.get("MediaSerial"), " 12ab ");
    EXPECT_EQ(diskVariables.get("LogicalDeviceCount"), "2");
    // The disk carries its first volume's variables.
    EXPECT_EQ(diskVariables.get("VolumeLabel"), "CARD");
    EXPECT_EQ(diskVariables.get("VolumeSerial"), "2A1B-33C4");
    EXPECT_EQ(diskVariables.get("MountCount"), "2");
    // Lists are flattened into a count and numbered variables that begin at 0, in the order in
    // which the device gives them.
    EXPECT_EQ(diskVariables.get("MountPoint0"), "/media/u/CARD/");
    EXPECT_EQ(diskVariables.get("MountPoint1"), "/mnt/card/");
    EXPECT_EQ(diskVariables.get("BlockCount"), "2048");

    // A volume carries its disk's variables, but not the disk's general ones.
    Translation::VariableSet volumeVariables;
    controller.fillInDeviceVars(controller.findDevice("LD:card1"), volumeVariables);
    EXPECT_EQ(volumeVariables.get("DeviceClass"), "dcLogical");
    EXPECT_EQ(volumeVariables.get("Identifier"), "LD:card1");
    EXPECT_EQ(volumeVariables.get("HardwareModel"), "Card Reader");
    EXPECT_EQ(volumeVariables.get("PhysicalDevice0"), "PD:card");

    Translation::VariableSet orphan;
    controller.fillInDeviceVars(controller.findDevice("LD:orphan"), orphan);
    EXPECT_EQ(orphan.get("MountCount"), "0");
    // With no mount point the count is 0, yet MountPoint0 exists and is empty. A text that shows
    // the first mount point then prints nothing instead of a marker for an unknown variable.
    EXPECT_TRUE(orphan.contains("MountPoint0"));
    EXPECT_EQ(orphan.get("MountPoint0"), "");
    EXPECT_FALSE(orphan.contains("BusType"));
    EXPECT_TRUE(hasText(logOf(home), "LD LD:orphan PD PD:gone not present"));

    Translation::VariableSet imageVariables;
    controller.fillInDeviceVars(controller.findDevice("/images/part.img"), imageVariables);
    EXPECT_EQ(imageVariables.get("DeviceClass"), "dcVirtual");
    EXPECT_EQ(imageVariables.get("FileName"), "/images/part.img");
    // The offsets are bytes in decimal: the image begins at 1 MiB and ends at 3 MiB, so it stands
    // for a part of 2 MiB.
    EXPECT_EQ(imageVariables.get("BeginOffset"), "1048576");
    EXPECT_EQ(imageVariables.get("EndOffset"), "3145728");
}

// ---- Engine cache limit -----------------------------------------------------------------

TEST(ControllerModel, IOCacheMBSetsTheEngineCacheLimitWithinThirtyTwoBits)
{
    FreshHome home("model-cache");
    struct Case
    {
        const char* FName;
        std::optional<OEM::TypedValue> FValue;
        uint32_t FLimit;
    };
    constexpr uint32_t kEngineDefault = 1u << 30;
    // An absent key means 128 MiB, whereas a value that is 0, negative or a text leaves the engine
    // at its own 1 GiB. 4096 MiB would be exactly 2^32 bytes, one more than 32 bits can hold, so
    // the limit stops at 4095 MiB.
    const Case cases[] = {
        {"absent", std::nullopt, 128u << 20},
        {"0 keeps the engine default", OEM::TypedValue(int32_t(0)), kEngineDefault},
        {"1", OEM::TypedValue(int32_t(1)), 1u << 20},
        {"-1 keeps the default", OEM::TypedValue(int32_t(-1)), kEngineDefault},
        {"a text keeps the default", OEM::TypedValue("64"), kEngineDefault},
        {"4096 is capped", OEM::TypedValue(int32_t(4096)), 4095u << 20},
    };
    for (const Case& c : cases) {
        // Each row needs its own controller, with the value in place before initEngine(), because
        // that is the step that passes the limit to the engine.
        ModelController controller;
        if (c.FValue)
            setOEM(controller.oem(), "Settings/IOCacheMB", *c.FValue);
        else
            removeOEM(controller.oem(), "Settings/IOCacheMB");
        controller.initEngine();
        EXPECT_EQ(controller.getEngine()->getCacheMemoryLimit(), c.FLimit) << c.FName;
    }
}

// ---- Language, save folders, categories -------------------------------------------------

TEST(ControllerModel, LanguageStaysWhenTheIdHasNoTranslation)
{
    FreshHome home("model-language");
    {
        // This controller lives in a block of its own so that it has ended before the next one
        // starts over the same home and meets the stored language.
        ModelController controller;
        controller.start();
        ASSERT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
        // An id without a translation changes neither the language in use nor the settings: the
        // texts still come in English and no Language value is made.
        controller.setLanguage("xx/yy");
        EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
        EXPECT_EQ(controller.translateUTF8("Generic.OK", Application::Controller::noVariables()), "OK");
        EXPECT_FALSE(controller.values().hasValue("Language"));
        controller.setLanguage("en/gb");  // the language part answers
        // The id is stored as it was asked for, region included, although the texts come from the
        // plain language "en".
        EXPECT_EQ(controller.values().value("Language")->asString(), "en/gb");
        // Written straight into the settings, because setLanguage() would turn down a language
        // that has no translation. This leaves the state the next start has to cope with.
        controller.values().value("Language")->setString("de");  // uninstalled since
    }
    ModelController controller;
    controller.start();
    EXPECT_EQ(controller.getTranslationManager()->currentLanguage(), "en");
    // The start does more than fall back to English. It also removes the value, so that later
    // starts do not meet it again.
    EXPECT_FALSE(controller.values().hasValue("Language"));
    EXPECT_TRUE(hasText(logOf(home), "Stored language de is not available; cleared"));
}

TEST(ControllerModel, SaveFoldersComeFromTheDocumentsFolderAndTheCategories)
{
    FreshHome home("model-save-folders");
    {
        // No user-dirs.dirs: the home folder's Recovered.
        ModelController controller;
        controller.start();
        EXPECT_EQ(controller.getDefaultSaveDirectory(), (home.home() / "Recovered").string());
    }
    fs::create_directories(home.home() / ".config");
    // The comment line has to be skipped, and $HOME inside the quotes has to be replaced by the
    // home folder. With that, Papers becomes the documents folder and the default moves from the
    // home folder into it.
    KxAppTest::writeText(home.home() / ".config/user-dirs.dirs",
                         "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ModelController controller;
    controller.start();
    const std::string documents = (home.home() / "Papers").string();
    EXPECT_EQ(controller.getDefaultSaveDirectory(), documents + "/Recovered");
    // The test made only .config, so it is the controller that creates the documents folder when
    // it is not there.
    EXPECT_TRUE(fs::is_directory(documents));
    EXPECT_EQ(controller.getSaveDirectory(), documents + "/Recovered");

    // The default itself is stored as empty; anything else as written.
    ControllerModel::setSaveDirectory(documents + "/Recovered");
    EXPECT_EQ(controller.values().value("SaveDir")->asString(), "");
    ControllerModel::setSaveDirectory("/srv/out/");
    // The slash at the end stays in the setting. The folders built from it below must still have a
    // single slash between their parts.
    EXPECT_EQ(controller.values().value("SaveDir")->asString(), "/srv/out/");
    // dtcNone stands for no category, and no scan folder has been named yet, so nothing is added
    // to the save folder.
    EXPECT_EQ(controller.getCategorySaveDirectory(QMApp::dtcNone), "/srv/out/");
    controller.setSessionFolder("2026-12-17 12.30");
    // The path is put together from the save folder, the scan's folder and the category's folder.
    // With CategorySaveDirectories off, the last part falls away and the scan's folder remains, as
    // the end of this group shows.
    EXPECT_EQ(controller.getCategorySaveDirectory(QMApp::dtcVideo), "/srv/out/2026-12-17 12.30/Videos");
    EXPECT_EQ(controller.getIncompleteSaveDirectory(), "/srv/out/2026-12-17 12.30/Incomplete");
    EXPECT_EQ(controller.getCategoryFolderName(QMApp::dtcOther), "Other files");
    setOEM(controller.oem(), "Settings/CategorySaveDirectories", OEM::TypedValue(false));
    EXPECT_EQ(controller.getCategorySaveDirectory(QMApp::dtcVideo), "/srv/out/2026-12-17 12.30");

    // Names are matched with their case: "Video" is known, "video" gives dtcNone, just as the name
    // "None" does.
    EXPECT_EQ(ControllerModel::getCategoryByName("Video"), QMApp::dtcVideo);
    EXPECT_EQ(ControllerModel::getCategoryByName("None"), QMApp::dtcNone);
    EXPECT_EQ(ControllerModel::getCategoryByName("video"), QMApp::dtcNone);
    // Several categories of the file catalogue share one category of the user, and so does 42,
    // which stands for a number the mapping does not know.
    for (int32_t fileCategory : {3, 4, 5, 6, 42})
        EXPECT_EQ(ControllerModel::getCategoryOfFileCategory(fileCategory), QMApp::dtcOther);
}

TEST(ControllerModel, EnabledTypesFollowBrandExclusionsAndCategories)
{
    FreshHome home("model-categories");
    ModelController controller;
    // The exclusions and the brands go in before start(), since that is where they are read. The
    // exclusions are split at the comma, the blank and the semicolon, so ", " leaves an empty
    // piece between its two separators.
    setOEM(controller.oem(), "Settings/ExcludedFileTypes", OEM::TypedValue("NEF, MP4;exifjpeg"));
    // Brands sort by their full names as text, so "10 Canon" comes before "2 Nikon" although 10 is
    // the larger number.
    setOEM(controller.oem(), "Settings/Brands/2 Nikon", OEM::TypedValue("nef,nrw,"));
    setOEM(controller.oem(), "Settings/Brands/10 Canon", OEM::TypedValue("CR2, crw ;(unclosed"));
    controller.start();
    // Finds a type by its name and gives ftUnknown for a name that is not in the catalogue, so a
    // misspelt name makes a comparison fail.
    const auto type = [](const char* name) {
        for (int32_t id = 0; id < FileInf::kFileTypeCount; ++id)
            if (std::string(FileInf::getFileTypeName(static_cast<FileInf::EFileType>(id))) == name)
                return static_cast<FileInf::EFileType>(id);
        return FileInf::ftUnknown;
    };
    // Exclusions: exact names only; the empty piece between "," and " " and the lower-case name
    // are logged.
    EXPECT_EQ(controller.excludedFileTypes(), (std::set<FileInf::EFileType>{type("NEF"), type("MP4")}));
    const std::string log = logOf(home);
    EXPECT_TRUE(hasText(log, "Filetype exifjpeg in exclusion list, but filetype doesn't exist"));
    EXPECT_TRUE(hasText(log, "Filetype  in exclusion list, but filetype doesn't exist"));

    // No category enabled yet: nothing is.
    for (FileInf::EFileType t : controller.fileTypes())
        ASSERT_FALSE(controller.isFileTypeEnabled(t)) << FileInf::getFileTypeName(t);
    controller.setCategoryEnabled(QMApp::dtcImage, true);
    controller.setCategoryEnabled(QMApp::dtcVideo, true);
    // The switches of the categories take effect on the file types in this step. ExifJPEG is
    // enabled because the exclusion was written in lower case, MP3 is not because its category is
    // off, and NEF and MP4 stay off although theirs are on.
    controller.applyEnabledCategories();
    EXPECT_TRUE(controller.isFileTypeEnabled(type("ExifJPEG")));
    EXPECT_TRUE(controller.isFileTypeEnabled(type("MOV")));
    EXPECT_FALSE(controller.isFileTypeEnabled(type("NEF")));
    EXPECT_FALSE(controller.isFileTypeEnabled(type("MP4")));
    EXPECT_FALSE(controller.isFileTypeEnabled(type("MP3")));
    EXPECT_TRUE(controller.anyCategoryEnabled());

    // Brands ordered by their full names; the trailing separator adds no catch-all pattern and
    // the invalid pattern is dropped with a log line.
    ASSERT_EQ(controller.brands().size(), 2u);
    EXPECT_EQ(controller.brands()[0]->FBrandName, "Canon");
    EXPECT_EQ(controller.brands()[1]->FBrandName, "Nikon");
    // Brand patterns ignore case, unlike the exclusions: "nef" and "nrw" find NEF and NRW.
    EXPECT_EQ(controller.brands()[1]->FFileTypes, (std::vector<FileInf::EFileType>{type("NEF"), type("NRW")}));
    EXPECT_EQ(controller.brands()[0]->FFileTypes, (std::vector<FileInf::EFileType>{type("CR2"), type("CRW")}));
    EXPECT_TRUE(hasText(logOf(home), "10 Canon file type pattern '(unclosed' is not a valid regular expression"));

    // A selected brand takes the place of the categories. Images and videos are still switched on,
    // but only the types of the brand are left, less those excluded: of NEF and NRW that is NRW
    // alone.
    controller.setSelectedBrand("Nikon");
    controller.applyEnabledCategories();
    std::vector<std::string> enabled;
    for (FileInf::EFileType t : controller.fileTypes())
        if (controller.isFileTypeEnabled(t))
            enabled.emplace_back(FileInf::getFileTypeName(t));
    EXPECT_EQ(enabled, std::vector<std::string>{"NRW"});  // NEF stays excluded

    // A brand that no longer exists reads as none and is cleared.
    controller.values().value("SelectedBrand")->setString("Pentax");
    EXPECT_EQ(controller.getSelectedBrand(), "");
    EXPECT_EQ(controller.values().value("SelectedBrand")->asString(), "");
    controller.setSelectedBrand("Olympus");
    EXPECT_EQ(controller.values().value("SelectedBrand")->asString(), "");
}

TEST(ControllerModel, BrandNamesAndPatterns)
{
    struct Case
    {
        const char* FName;
        const char* FPatterns;
        const char* FBrandName;
        std::vector<std::string> FTypes;
    };
    // The result follows the order of this list and not that of the patterns: "ARW ; nef,CR2"
    // gives CR2, NEF, ARW.
    const std::vector<FileInf::EFileType> types = {FileInf::EFileType(4), FileInf::EFileType(5),
                                                   FileInf::EFileType(6), FileInf::EFileType(26),
                                                   FileInf::EFileType(28), FileInf::EFileType(33)};
    // A pattern may match a part of a name, so "jpeg" finds three types. A sort prefix has to be a
    // number, which may carry a sign: "-3" is cut off, "A1" belongs to the name. A type named by
    // two patterns is taken once, and a text made of separators alone yields no type instead of
    // matching everything.
    const Case cases[] = {
        {"Alpha", "jpeg", "Alpha", {"ExifJPEG", "JFIFJPEG", "GenericJPEG"}},
        {"A1 Alpha", "CR2", "A1 Alpha", {"CR2"}},
        {"\t-3  Beta \t", "ARW ; nef,CR2", "Beta", {"CR2", "NEF", "ARW"}},
        {"7 Gamma", "nef, NEF, ;;", "Gamma", {"NEF"}},
        {"8 Empty", ",;", "Empty", {}},
    };
    OEM::Group group;
    for (const Case& c : cases) {
        const OEM::Value* value = group.addValue(c.FName, "", OEM::TypedValue(c.FPatterns));
        QMApp::BrandDefinition brand(*value, types);
        // The sort key keeps the name untouched, with its prefix, tabs and blanks. Only the name
        // that is shown is stripped.
        EXPECT_EQ(brand.FSortKey, c.FName);
        EXPECT_EQ(brand.FBrandName, c.FBrandName) << c.FName;
        std::vector<std::string> names;
        for (FileInf::EFileType t : brand.FFileTypes)
            names.emplace_back(FileInf::getFileTypeName(t));
        EXPECT_EQ(names, c.FTypes) << c.FName;
    }
}

// ---- File types and properties rows -----------------------------------------------------

TEST(ControllerModel, FileTypesAreOrderedByCategoryThenName)
{
    FreshHome home("model-file-types");
    ModelController controller;
    controller.start();
    // Sorting must not lose or add a type, so the number is checked against the engine's own.
    ASSERT_EQ(controller.getFileTypeCount(), controller.getEngine()->getFileTypeCount());
    std::string previous;
    for (FileInf::EFileType t : controller.fileTypes()) {
        // The category's number comes first in the key, then the name, compared as text. The
        // strict comparison also rules out a type listed twice, and the empty start value is
        // smaller than any key.
        const std::string key = std::to_string(FileInf::getFileTypeCategory(t)) + " " + FileInf::getFileTypeName(t);
        EXPECT_LT(previous, key);
        previous = key;
    }
    EXPECT_THROW((void)controller.getFileType(controller.getFileTypeCount()), std::out_of_range);
}

TEST(ControllerModel, SortPrefixes)
{
    // The prefix is optional white space, a whole number that may have a sign, and one blank. Only
    // that one blank goes, so "10  Width" keeps the second. In "+ Width" and "1x Width" there is
    // no complete number before the blank and the name stays whole, while a blank alone at the
    // start is removed.
    const std::pair<const char*, const char*> cases[] = {
        {"10 Width", "Width"}, {"Width", "Width"},   {"A1 Width", "A1 Width"}, {"\t-3 Width", "Width"},
        {" Width", "Width"},   {"+ Width", "+ Width"}, {"1x Width", "1x Width"}, {"10  Width", " Width"},
    };
    for (const auto& [name, stripped] : cases)
        EXPECT_EQ(ControllerModel::stripSortPrefix(name), stripped) << name;
}

TEST(ControllerModel, MetaInfoRowsFollowTheOEMOrderAndShowCardTextsAsWritten)
{
    FreshHome home("model-meta-info");
    ModelController controller;
    OEM::Group& oem = controller.oem();
    // Full names order the rows: "10 Height" before "9 Width"; a name at two levels with the
    // same full name counts once, with different prefixes twice; false values add nothing.
    setOEM(oem, "Settings/MetaInfo/Image/GIF/10 Height", OEM::TypedValue(true));
    setOEM(oem, "Settings/MetaInfo/Image/GIF/9 Width", OEM::TypedValue(true));
    setOEM(oem, "Settings/MetaInfo/Image/GIF/10 FileType", OEM::TypedValue(true));
    setOEM(oem, "Settings/MetaInfo/Image/GIF/20 FileSize", OEM::TypedValue(true));
    setOEM(oem, "Settings/MetaInfo/Image/GIF/40 TimeStamp", OEM::TypedValue(false));
    setOEM(oem, "Settings/MetaInfo/Image/GIF/50 NoSuchThing", OEM::TypedValue(true));
    controller.start();
    // The index 0 on the iterator reads the element it points to, so this relies on GIF being
    // among the types.
    const auto gif = static_cast<FileInf::EFileType>(
        std::find_if(controller.fileTypes().begin(), controller.fileTypes().end(),
                     [](FileInf::EFileType t) { return std::string(FileInf::getFileTypeName(t)) == "GIF"; })[0]);
    std::vector<std::string> names;
    for (FileInf::EAttribute attribute : controller.getMetaInfo(gif))
        names.emplace_back(FileInf::getAttributeName(attribute));
    // Resolution is not set by this test and comes from another level. So does TimeStamp: GIF's
    // own value is false, which adds no row but does not take away the one given elsewhere.
    EXPECT_EQ(names, (std::vector<std::string>{"FileType", "Height", "FileSize", "Resolution", "TimeStamp", "Width"}));
    EXPECT_TRUE(hasText(logOf(home), "While processing GIF: NoSuchThing isn't a valid file info element name"));
    EXPECT_TRUE(controller.getMetaInfo(static_cast<FileInf::EFileType>(265)).empty());

    // A JPEG's rows as en.lng words them; the model text from the card stays as written.
    FileInf::FileInformation jpeg;
    jpeg.setFileType(static_cast<FileInf::EFileType>(4));  // ExifJPEG
    jpeg.setFileSize(1536);
    jpeg.setWidth(640);
    jpeg.setHeight(480);
    jpeg.setDeviceBrand("Canon");
    // This text holds quotes, closing brackets, a script call and two kinds of references. If a
    // row were expanded a second time after the model was put in, the expected text below would
    // change.
    jpeg.setDeviceModel("\"]] ${os.exit()} $(FileSize) $[Generic.OK]");
    jpeg.setTimeStamp("2024:05:01 10:20:30");
    jpeg.setFNumber(2.8f);
    jpeg.setExposureTime(1, 250);
    jpeg.setISOSpeedRatings(200);
    // Joins label and value into one UTF-8 line, so that a whole table of rows can be compared at
    // once.
    const auto rowsOf = [&controller](const FileInf::FileInformation& information) {
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        controller.getItemProperties(information, rows);
        std::vector<std::string> texts;
        for (const auto& [label, value] : rows)
            texts.push_back(Utils::toUTF8(label) + ": " + Utils::toUTF8(value));
        return texts;
    };
    // The date in the user's format (as the VariableSet's own date variables give it).
    Utils::DateTimeFields taken;
    taken.year = 2024;
    // Months count from 0 here, so 4 is May, the 05 in the stamp. The weekday counts from Sunday
    // as 0, and 1 May 2024 was a Wednesday, hence 3.
    taken.month = 4;
    taken.day = 1;
    taken.hour = 10;
    taken.minute = 20;
    taken.second = 30;
    taken.weekday = 3;
    const std::string takenText = Platform::formatLocalized(taken, Platform::lfDateFullYear) + " " +
                                  Platform::formatLocalized(taken, Platform::lfTime);
    // The expected date is built with the same formatting functions as the row. This check makes
    // sure that they gave a real date and that the test is not comparing two empty texts.
    ASSERT_NE(takenText.find("2024"), std::string::npos) << takenText;
    // The type as the catalogue describes it, not its identifier.
    EXPECT_EQ(rowsOf(jpeg),
              (std::vector<std::string>{"File type: Exif JPEG", "Size: 1.5 KiB", "Image size: 640 x 480 pixels",
                                        "Taken: " + takenText, "Camera make: Canon",
                                        "Camera model: \"]] ${os.exit()} $(FileSize) $[Generic.OK]",
                                        "Aperture: f/2.8", "Exposure time: 1/250 s", "ISO speed: ISO 200"}));

    // What the file does not give has no row (no "Aperture f/", no "ISO speed ISO"); a date
    // that reads as none is a date the camera did not know; one in another form stays as it is.
    struct StampCase
    {
        const char* FStamp;
        std::optional<std::string> FRow;
    };
    // Three spellings of one moment lead to the same row: with colons, with dashes and a T, and
    // with slashes. Zeros or blanks in place of digits mean no date and no row. Month 13 cannot be
    // a date, so that stamp is shown as it was written.
    const StampCase stamps[] = {
        {nullptr, std::nullopt},
        {"0000:00:00 00:00:00", std::nullopt},
        {"    :  :     :  :  ", std::nullopt},
        {"2024-05-01T10:20:30Z", "Taken: " + takenText},
        {"2024/05/01 10:20:30", "Taken: " + takenText},
        {"2024:13:01 10:20:30", "Taken: 2024:13:01 10:20:30"},
        {"Wed May  1 10:20:30 2024", "Taken: Wed May  1 10:20:30 2024"},
    };
    for (const StampCase& c : stamps) {
        FileInf::FileInformation bare;
        bare.setFileType(static_cast<FileInf::EFileType>(4));  // ExifJPEG
        bare.setFileSize(1536);
        // A null entry leaves the stamp unset, which is not the same as setting one that reads as
        // no date; both must end without a row.
        if (c.FStamp)
            bare.setTimeStamp(c.FStamp);
        std::vector<std::string> expected = {"File type: Exif JPEG", "Size: 1.5 KiB"};
        if (c.FRow)
            expected.push_back(*c.FRow);
        EXPECT_EQ(rowsOf(bare), expected) << (c.FStamp ? c.FStamp : "no stamp");
    }
}

// ---- Scan folder --------------------------------------------------------------------------

TEST(ControllerModel, ScanFolderNamesAreUniqueWithinTheSaveFolder)
{
    FreshHome home("model-scan-folder");
    ModelController controller;
    controller.start();
    const fs::path save = KxTest::workDir() / "model-scan-folder-out";
    // Leftover folders from an earlier run would raise the number in the name, so the save folder
    // starts empty.
    fs::remove_all(save);
    fs::create_directories(save);
    ControllerModel::setSaveDirectory(save.string());

    controller.stampScanStart();
    controller.nameSessionFolder();
    const std::string base = controller.getSessionFolder();
    ASSERT_EQ(base.size(), 16u) << base;  // "YYYY-MM-DD hh.mm"
    EXPECT_EQ(base[4], '-');
    EXPECT_EQ(base[10], ' ');
    EXPECT_EQ(base[13], '.');
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Characters 5 and 6 of "YYYY-MM-DD hh.mm" are the month, and tm_mon counts from 0. The
    // comparison is with local time, which the name uses.
    EXPECT_EQ(std::stoi(base.substr(5, 2)), local.tm_mon + 1);
    // A plain file of that name does not take it; folders do, and the number goes on the base.
    KxAppTest::writeText(save / base, "not a folder");
    controller.nameSessionFolder();
    EXPECT_EQ(controller.getSessionFolder(), base);
    // The plain file gives way to a folder of the same name. Now the base and "(2)" are both
    // taken, and the next free name is the one with "(3)".
    fs::remove(save / base);
    fs::create_directories(save / base);
    fs::create_directories(save / (base + " (2)"));
    controller.nameSessionFolder();
    if (controller.getSessionFolder().substr(0, 16) == base) {  // the minute did not turn meanwhile
        EXPECT_EQ(controller.getSessionFolder(), base + " (3)");
    }
}

// ---- Real devices -----------------------------------------------------------------------

namespace
{

/// A loop device over the image for the life of the object (detached afterwards).
struct LoopDevice
{
    explicit LoopDevice(const fs::path& image)
    {
        // losetup takes the first free loop device, looks for partitions on it and prints the
        // node, such as /dev/loop3 with a line end that is trimmed below. When that fails the node
        // stays empty, and the test skips instead of failing.
        const KxTest::CommandResult attach =
            KxTest::runCommand("losetup -f --show -P " + KxTest::shellQuote(image.string()) + " 2>/dev/null");
        if (attach.FExitCode == 0)
            FNode = Utils::trim(attach.FOutput, " \t\r\n");
    }
    // Detaching in the destructor also covers a test that returns early from a failed assertion.
    // Otherwise the device would stay attached on the machine.
    ~LoopDevice()
    {
        if (!FNode.empty())
            (void)KxTest::runCommand("losetup -d " + KxTest::shellQuote(FNode));
    }
    std::string FNode;  ///< "/dev/loopN", empty when attaching failed
    // Cuts off the five characters of "/dev/": /dev/loop3 becomes PD:/devices/virtual/block/loop3.
    // It may be called only when attaching worked, because substr(5) throws on an empty node.
    std::string identifier() const { return "PD:/devices/virtual/block/" + FNode.substr(5); }
};

// The line end is trimmed so that the output can be compared with a variable directly. The exit
// code is not looked at.
std::string commandText(const std::string& command)
{
    return Utils::trim(KxTest::runCommand(command).FOutput, " \t\r\n");
}

}  // namespace

TEST(ControllerModel, TwoLoopDevicesOfOneImageAreBothListedWithTheSystemsVariables)
{
    KX_REQUIRE_TOOL("mkfs.fat");
    KX_REQUIRE_TOOL("losetup");
    KX_REQUIRE_TOOL("blkid");
    if (::geteuid() != 0)
        GTEST_SKIP() << "attaching loop devices needs root";
    FreshHome home("model-loops");
    const fs::path image = KxTest::workDir() / "model-loops.img";
    fs::remove(image);
    ASSERT_EQ(KxTest::runCommand("truncate -s 40M " + KxTest::shellQuote(image.string()) + " && mkfs.fat -F 32 -n KXCARD " +
                                 KxTest::shellQuote(image.string()) + " >/dev/null")
                  .FExitCode,
              0);
    // Both devices show the same image, so size, label and serial are equal. A list that merged
    // equal devices would lose one of them.
    LoopDevice first(image);
    LoopDevice second(image);
    if (first.FNode.empty() || second.FNode.empty())
        GTEST_SKIP() << "no loop device could be attached";
    (void)KxTest::runCommand("udevadm settle -t 5 2>/dev/null");

    // No fake is passed, so this engine looks at the real devices. The wait above gives the system
    // up to five seconds to deal with the two new ones before they are read.
    ModelController controller;
    controller.start();
    controller.setShowAllDevices(true);
    controller.rescanDevices();
    const std::vector<std::string> listed = identifiers(controller.devices());
    for (const LoopDevice* loop : {&first, &second}) {
        EXPECT_EQ(std::count(listed.begin(), listed.end(), loop->identifier()), 1) << loop->identifier();
        Translation::VariableSet variables;
        controller.fillInDeviceVars(controller.findDevice(loop->identifier()), variables);
        EXPECT_EQ(variables.get("BusType"), "btLoopback");
        EXPECT_EQ(variables.get("UniquePath"), loop->FNode);
        // The number of blocks times the block size must be the size in bytes that lsblk gives:
        // for the 40 MiB image that is 41943040.
        const uint64_t bytes = std::stoull(variables.get("BlockCount")) * std::stoull(variables.get("BlockSize"));
        EXPECT_EQ(std::to_string(bytes), commandText("lsblk -bdno SIZE " + loop->FNode));
        // The whole-disk file system is the disk's first volume: label and UUID as blkid reads them.
        EXPECT_EQ(variables.get("VolumeLabel"), commandText("blkid -s LABEL -o value " + loop->FNode));
        // The serial as the devices layer writes it: FAT's UUID with ":" between its halves.
        std::string uuid = commandText("blkid -s UUID -o value " + loop->FNode);
        std::replace(uuid.begin(), uuid.end(), '-', ':');
        EXPECT_EQ(variables.get("VolumeSerial"), uuid);
    }
}

// What makes a file unfit to be read as a disk, as the device page and the scan's end say it.
TEST(ControllerModel, ImageFileProblemsNameEmptyTooSmallAndNonFiles)
{
    const fs::path folder = KxTest::workDir() / "model-image-problems";
    fs::remove_all(folder);
    fs::create_directories(folder / "folder.img");
    // Writes a file of exactly that many bytes and returns its path. It is called inside the table
    // below, so the files are there before the first check runs.
    const auto sized = [&](const char* name, size_t size) {
        KxAppTest::writeText(folder / name, std::string(size, 'x'));
        return (folder / name).string();
    };
    // Opening a pipe for reading blocks until someone writes to it. A check that opened the file
    // before looking at its kind would hang on this one.
    ASSERT_EQ(KxTest::runCommand("mkfifo " + KxTest::shellQuote((folder / "pipe.img").string())).FExitCode, 0);
    // The limit is one sector of 512 bytes: 0 is empty, 1 and 511 are too small, and 512 passes
    // with an empty text, which means no problem. A folder, a pipe and a device such as /dev/null
    // are told apart from a file that does not exist.
    const std::pair<std::string, const char*> cases[] = {
        {(folder / "missing.img").string(), "ImageFile.Missing"},
        {(folder / "folder.img").string(), "ImageFile.NotAFile"},
        {(folder / "pipe.img").string(), "ImageFile.NotAFile"},
        {sized("empty.img", 0), "ImageFile.Empty"},
        {sized("one.img", 1), "ImageFile.TooSmall"},
        {sized("almost.img", 511), "ImageFile.TooSmall"},
        {sized("sector.img", 512), ""},
        {"/dev/null", "ImageFile.NotAFile"},
    };
    for (const auto& [path, problem] : cases)
        EXPECT_EQ(ControllerModel::imageFileProblem(path), problem) << path;
}

// ---- Every shipped text -------------------------------------------------------------------

namespace
{

/// The devices a row or a message may name: disks, volumes and image files, readable or not.
void addEveryDeviceKind(FakeDeviceManager& devices)
{
    auto& disk = devices.disk("PD:/devices/pci0000:00/usb1/1-1/block/sdb");
    disk.FVendor = "Kingston";
    disk.FModel = "DataTraveler \"3.0\" \\ 64GB";
    disk.FVolumes = {"LD:/devices/pci0000:00/usb1/1-1/block/sdb/sdb1"};
    // With blocks of 512 bytes this makes 1100800000 bytes, about 1.03 GiB, which the device page
    // shows as "1.0 GiB".
    disk.FBlockCount = 2150000;
    auto& volume = devices.volume("LD:/devices/pci0000:00/usb1/1-1/block/sdb/sdb1");
    // The quote and the two brackets would end a quoted and a long Lua string. A text that pasted
    // the label into its script as it stands would break on it.
    volume.FLabel = "CARD\"]]";
    volume.FMountPoints = {"/media/ann/CARD'S \"NAME\""};
    volume.FDisks = {"PD:/devices/pci0000:00/usb1/1-1/block/sdb"};
    auto& lockedDisk = devices.disk("PD:/devices/virtual/block/sdc");
    lockedDisk.FReadAccess = false;
    lockedDisk.FBlockCount = 102400;
    auto& lockedVolume = devices.volume("LD:/devices/virtual/block/sdc/sdc1");
    lockedVolume.FReadAccess = false;
    devices.image("/home/ann/card's \"copy\".img");
    auto& lockedImage = devices.image("/home/ann/locked.img");
    lockedImage.FReadAccess = false;
    lockedImage.FReady = false;
    lockedImage.FEnd = 268435456;
    auto& tiny = devices.image("/home/ann/one-byte.img");
    // The end of one byte and the single block disagree about the size. The page has to show 1
    // byte, taken from the end, and not the 512 of a block.
    tiny.FEnd = 1;
    tiny.FBlockCount = 1;
}

/// The variables the flows, the dialogs and the results window pass, as they really look:
/// plain, or with every text as awkward as a card can make it.
Translation::VariableSet flowVariables(ModelController& controller, bool awkward)
{
    // Gathers what can upset a script: both quotes, a backslash, closing brackets of two levels, a
    // comment sign and a line break. It holds no "$(", so the later search for that mark cannot
    // trip over the value itself.
    const std::string odd = "it's \"odd\" \\ ]] ]=] -- [[\nsecond line";
    const auto text = [&](const char* plain) { return awkward ? odd : std::string(plain); };
    Translation::VariableSet variables;
    variables.set("Reason", text("it holds the running system (/)"));
    variables.set("Result", controller.resultText(ErrorCodes::resOutOfSpace));
    variables.set("Filename", text("/home/ann/card.img"));
    variables.set("FileName", text("/home/ann/Pictures/IMG_0001.JPG"));
    variables.set("MountPoint", text("/media/ann/CARD"));
    variables.set("HardwareModel", text("WIPE"));  // the wipe's question, for a device without one
    variables.set("FailedFiles", text("IMG_0002.JPG: There is not enough free space.\n+3"));
    variables.set("IncompleteFiles", text("MVI_0003.MOV"));
    // In the awkward set the numbers go to their limits too. Zeros in sizes, rates and times try
    // divisions, and -1 seconds stands for a time not known. The plain 3725 seconds is 1 hour, 2
    // minutes and 5 seconds.
    variables.set("Size", awkward ? "0" : "1536");
    variables.set("Percent", awkward ? 0 : 42);
    variables.set("SecondsRemaining", awkward ? -1 : 3725);
    variables.set("FileCount", 120);
    variables.set("CurrentSector", uint64_t{1000});
    variables.set("TotalSectors", uint64_t{2162688});
    variables.set("CurrentBPS", uint64_t{1048576});
    variables.set("OverallBPS", awkward ? uint64_t{0} : uint64_t{2097152});
    variables.set("ErrorBlocks", awkward ? 3 : 0);
    variables.set("Saved", 118);
    variables.set("NotSaved", 5);
    variables.set("Failed", 2);
    // The scan's work-folder question and its lines, one per folder tried.
    variables.set("Folder", text("/var/tmp"));
    variables.set("Available", awkward ? uint64_t{0} : uint64_t{52428800});
    variables.set("Needed", awkward ? uint64_t{0} : uint64_t{1073741824});
    variables.set("Folders", text("/var/tmp: it lies on the device being scanned\n/tmp: its file system is kept in "
                                  "memory, and the scan needs one on a disk"));
    variables.set("Incomplete", 1);
    variables.set("Code", 99);
    // The results window after a scan, and what it cannot open.
    variables.set("BytesRead", awkward ? uint64_t{0} : uint64_t{1153433600});
    variables.set("Seconds", awkward ? uint64_t{0} : uint64_t{125});
    // The plain rate fits the two values before it: 1153433600 bytes in 125 seconds are 9227468
    // whole bytes a second.
    variables.set("AverageBPS", awkward ? uint64_t{0} : uint64_t{9227468});
    variables.set("Folder", text("/home/ann/Pictures/Recovered/2024-05-01 10.00"));
    variables.set("Path", text("/home/ann/Pictures/Recovered/2024-05-01 10.00/IMG_0001.JPG"));
    // The end of a run: where the files went, and the sentences the flow puts in.
    variables.set("SaveFolder", text("/home/ann/Recovered/2026-12-18 0301"));
    variables.set("SavedLine", text("118 files saved in /home/ann/Recovered/2026-12-18 0301."));
    variables.set("ModelLine", text("Model: Extreme PRO\n"));
    variables.set("ScanNote", awkward ? odd + "\n" : std::string());
    variables.set("IncompleteNote", text("\n1 of them are incomplete"));
    variables.set("UnreadableFolderSectors", awkward ? 0 : 8);
    variables.set("UnreadableNote", text("\n4 files could not be read whole."));
    // The endings of a backup and a wipe.
    variables.set("Done", awkward ? uint64_t{0} : uint64_t{524288});
    variables.set("Free", awkward ? uint64_t{0} : uint64_t{13631488});
    variables.set("Unreadable", awkward ? 0 : 12);
    // A second start told where the running one is.
    variables.set("Display", text(":1"));
    variables.set("Host", text("workstation"));
    variables.set("Process", awkward ? "0" : "4242");
    // What a file-system scan met at the start and the end of the device.
    variables.set("BackupUnreadable", awkward ? 1 : 2);
    variables.set("BackupUnusable", awkward ? 1 : 3);
    variables.set("LostVolumes", awkward ? 1 : 2);
    variables.set("MissingBytes", awkward ? uint64_t{512} : uint64_t{52428800});
    variables.set("BeyondEnd", awkward ? 1 : 30);
    // Two names and "+28" add up to the 30 files of the plain count.
    variables.set("BeyondEndFiles", text("DCIM/100KXCAM/IMG_0039.JPG\nDCIM/100KXCAM/IMG_0040.JPG\n+28"));
    variables.set("CutAtEnd", awkward ? 1 : 2);
    variables.set("FoldersBeyondEnd", awkward ? 1 : 4);
    // A found photo's attributes, as the properties dialog passes them.
    FileInf::FileInformation photo;
    photo.setFileType(static_cast<FileInf::EFileType>(4));
    photo.setFileSize(2456789);
    photo.setWidth(4000);
    photo.setHeight(3000);
    photo.setDeviceBrand(text("Canon"));
    photo.setDeviceModel(text("EOS 80D"));
    photo.setTimeStamp("2023:11:14 22:13:20");
    photo.setFNumber(2.8f);
    photo.setExposureTime(1, 250);
    photo.setISOSpeedRatings(200);
    photo.setTitle(text("Harbour"));
    // Each attribute is passed under its own name, including those this photo was not given, so a
    // text that asks for one finds a variable.
    for (int32_t id = 0; id < FileInf::kAttributeCount; ++id) {
        const auto attribute = static_cast<FileInf::EAttribute>(id);
        variables.set(FileInf::getAttributeName(attribute), photo.getAttributeText(attribute));
    }
    variables.set("FileTypeDescription", FileInf::getFileTypeDescription(photo.getFileType()));
    return variables;
}

}  // namespace

// Every text of every translation file that ships renders with the variables it is really
// given: no Lua error, no "$(" left, no marker of a missing string or variable.
TEST(ControllerModel, EveryShippedTextRendersForEveryDeviceKindAndFlow)
{
    FreshHome home("model-every-text");
    FakeDeviceManager devices;
    addEveryDeviceKind(devices);
    ModelController controller(&devices);
    controller.start();
    controller.setShowAllDevices(true);
    controller.rescanDevices();
    ASSERT_EQ(controller.devices().size(), 7u);
    Translation::TranslationManager* manager = controller.getTranslationManager();
    ASSERT_NE(manager, nullptr);

    // Every language file of the program's folder loaded.
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(manager->folder())))
        files += entry.path().extension() == ".lng" ? 1 : 0;
    std::set<std::string> languages;
    manager->getTranslationIDs(languages);
    // A language file that could not be loaded would be missing from the ids, and the two numbers
    // would differ.
    EXPECT_EQ(languages.size(), files);
    EXPECT_TRUE(languages.contains("en"));

    // The sets made below keep pointers to these two elements. The vector must therefore neither
    // grow nor go away while they are in use.
    std::vector<Translation::VariableSet> flows = {flowVariables(controller, false), flowVariables(controller, true)};
    std::vector<std::pair<std::string, Translation::VariableSet>> sets;
    for (const QM::Device* device : controller.devices()) {
        for (Translation::VariableSet& flow : flows) {
            Translation::VariableSet variables;
            controller.fillInDeviceVars(device, variables);
            // A name the device's set does not hold is looked up in the flow's set. Seven devices
            // with two flows each make 14 sets.
            variables.setParent(&flow);
            sets.emplace_back(device->getIdentifier(), std::move(variables));
        }
    }
    // The device page's rows take the lines of their own kind of device only.
    const auto rowOfAnotherKind = [&controller](const std::string& id, const std::string& device) {
        const std::pair<const char*, Devices::EDeviceClass> kinds[] = {
            {"PageSelectDevice.PhysicalDeviceLine", Devices::dcPhysical},
            {"PageSelectDevice.LogicalDeviceLine", Devices::dcLogical},
            {"PageSelectDevice.VirtualDeviceLine", Devices::dcVirtual},
        };
        // A text for a row of disks is not tried with a volume or an image file. Texts with
        // another prefix are no device rows, and they run with each set.
        for (const auto& [prefix, kind] : kinds)
            if (id.starts_with(prefix))
                return controller.findDevice(device)->getDeviceClass() != kind;
        return false;
    };
    size_t rendered = 0;
    for (const std::string& language : languages) {
        ASSERT_TRUE(manager->setLanguage(language));
        const Translation::Translation* translation = manager->findTranslation(language);
        ASSERT_NE(translation, nullptr);
        for (const auto& [id, entry] : translation->strings()) {
            for (const auto& [device, variables] : sets) {
                if (rowOfAnotherKind(id, device))
                    continue;
                // A capture for each text, so a warning is reported together with the language,
                // text and device that caused it.
                KxLogTest::ScopedCapture capture(Log::llWarning);
                const std::string text = controller.translateUTF8(id, variables);
                ++rendered;
                const std::string where = language + " " + id + " for " + device + ": " + text;
                EXPECT_EQ(text.find("$("), std::string::npos) << where;
                EXPECT_EQ(text.find("[Too many recursive lua calls]"), std::string::npos) << where;
                for (const auto& line : capture.lines())
                    ADD_FAILURE() << where << "\n  logged: " << line->message();
            }
        }
    }
    // Guards the loops themselves: with no texts or no devices they would pass without checking
    // anything.
    EXPECT_GT(rendered, 300u);

    // The rows of the device page say what they are: an unreadable device why Start is off,
    // an image file its size as it is (1 byte, not a block of 512).
    const auto row = [&](const std::string& identifier, const char* key) {
        // Only the device's variables are given here, without a flow behind them, so a row must
        // manage with what fillInDeviceVars() supplies.
        Translation::VariableSet variables;
        controller.fillInDeviceVars(controller.findDevice(identifier), variables);
        return controller.translateUTF8(key, variables);
    };
    EXPECT_EQ(row("PD:/devices/virtual/block/sdc", "PageSelectDevice.PhysicalDeviceLine3"),
              "You may not read this device: see Help");
    EXPECT_EQ(row("LD:/devices/virtual/block/sdc/sdc1", "PageSelectDevice.LogicalDeviceLine3"),
              " You may not read this device: see Help");
    EXPECT_EQ(row("/home/ann/locked.img", "PageSelectDevice.VirtualDeviceLine3"), "You may not read this device: see Help");
    EXPECT_EQ(row("/home/ann/locked.img", "PageSelectDevice.VirtualDeviceLine2"), "Disk image file, 256 MiB");
    EXPECT_EQ(row("/home/ann/one-byte.img", "PageSelectDevice.VirtualDeviceLine2"), "Disk image file, 1 byte");
    EXPECT_EQ(row("/home/ann/one-byte.img", "PageSelectDevice.VirtualDeviceLine3"), "");
    EXPECT_EQ(row("PD:/devices/pci0000:00/usb1/1-1/block/sdb", "PageSelectDevice.PhysicalDeviceLine2"),
              "Disk, 1.0 GiB");
}

// The end of a file-system scan tells the user what it met where the device and its volumes
// begin and where the device ends, in the words of the translation, in the message the run
// ends with (the sentences follow those about unreadable files, as the flow puts them).
TEST(ControllerModel, EndOfRunTellsWhatTheScanMetAtTheStartAndTheEndOfTheDevice)
{
    FreshHome home("model-device-notes");
    // This controller is not started. The translations are usable once it is constructed, and no
    // engine is needed to word an outcome.
    ModelController controller;
    // The steps build on each other: the summary fills the variables, SavedLine is worded from
    // them, then come the notes, and the final text takes in both. Wording the final text earlier
    // would leave the line and the notes out of it.
    const auto message = [&controller](const Application::SaveOutcome& outcome, const char* key) {
        Translation::VariableSet variables;
        Application::fillSaveSummary(outcome, variables, [](ErrorCodes::EResult) { return std::string(); });
        variables.assign("SavedLine", controller.translateUTF8(outcome.FSavedCount != 0 ? "DialogSave.SavedLine"
                                                                                         : "DialogSave.NothingSavedLine",
                                                               variables));
        std::string note;
        for (const std::string& sentence : Application::deviceNoteKeys(outcome)) {
            // Each sentence brings its own line break in front. With no notes the message then
            // ends without an empty line, as the first check shows.
            note += '\n';
            note += controller.translateUTF8(sentence, variables);
        }
        // fillSaveSummary() has already set this variable to an empty text, so it is assigned
        // over.
        variables.assign("UnreadableNote", note);
        return controller.translateUTF8(key, variables);
    };
    Application::SaveOutcome outcome;
    outcome.FItemCount = outcome.FSavedCount = 68;
    outcome.FSaveFolder = "/home/ann/Recovered/1";
    EXPECT_EQ(message(outcome, "DialogSave.SavedText"), "68 files saved in /home/ann/Recovered/1.");

    // A copy of the plain outcome, so the message can differ only by what is set here.
    Application::SaveOutcome lostTable = outcome;
    lostTable.FStartUnreadable = true;
    lostTable.FSearchedDevice = true;
    EXPECT_EQ(message(lostTable, "DialogSave.SavedText"),
              "68 files saved in /home/ann/Recovered/1.\n"
              "The first sector of the device, which holds its partition table or the start of its volume, could "
              "not be read.\nSo Kestrelix searched the whole device for volumes, as the extended scan does.");
    // The same search, now with a blank first sector instead of an unreadable one and with nothing
    // found. The notes must follow this ending just as they follow the one for saved files.
    lostTable.FItemCount = lostTable.FSavedCount = 0;
    lostTable.FStartUnreadable = false;
    lostTable.FStartBlank = true;
    EXPECT_EQ(message(lostTable, "DialogSave.NoFilesFoundText"),
              "Kestrelix found no files of the kinds you chose on this device.\n"
              "The first sector of the device holds neither a partition table nor the start of a volume.\n"
              "So Kestrelix searched the whole device for volumes, as the extended scan does.");

    Application::SaveOutcome backup = outcome;
    // One volume here and two below, so the singular and the plural wording are both read in one
    // message.
    backup.FBackupUnreadable = 1;
    backup.FBackupUnusable = 2;
    EXPECT_EQ(message(backup, "DialogSave.SavedText"),
              "68 files saved in /home/ann/Recovered/1.\n"
              "The boot sector (the first sector) of a volume could not be read: Kestrelix read the volume through "
              "the copy of it that the volume keeps a few sectors further on.\n"
              "The boot sectors (the first sectors) of 2 volumes were empty or damaged: Kestrelix read the volumes "
              "through the copies of them that they keep a few sectors further on.");

    Application::SaveOutcome truncated = outcome;
    truncated.FItemCount = truncated.FSavedCount = 38;
    truncated.FIncomplete = {"IMG_0036.JPG"};
    // Widened to 64 bits before the shift. 41 times 2^20 bytes is what the message gives as 41
    // MiB.
    truncated.FMissingBytes = uint64_t(41) << 20;
    truncated.FCutAtEnd = 1;
    // Numbers 37 to 66 are 30 names. The first twenty end with IMG_0056, and the remaining ten
    // become "+10".
    for (int i = 37; i <= 66; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "DCIM/100KXCAM/IMG_%04d.JPG", i);
        truncated.FBeyondEnd.push_back(name);
    }
    const std::string told = message(truncated, "DialogSave.SavedText");
    EXPECT_NE(told.find("\nThe device ends before its volume does: the last 41 MiB of the volume are not on it, as "
                        "when an image file was cut short.\n30 files lie wholly beyond the end of the device and "
                        "could not be saved:\nDCIM/100KXCAM/IMG_0037.JPG\n"),
              std::string::npos)
        << told;
    // The first twenty are named, the rest counted.
    EXPECT_NE(told.find("DCIM/100KXCAM/IMG_0056.JPG\n+10\n1 file is cut where the device ends: only what the "
                        "device holds of it can be saved."),
              std::string::npos)
        << told;
}

// Every result a flow can meet reads as a sentence, never as its internal name.
TEST(ControllerModel, EveryResultCodeHasASentence)
{
    FreshHome home("model-result-texts");
    ModelController controller;
    std::set<std::string> sentences;
    // Runs over each number up to resLastResult, so a code added before that end without a
    // sentence of its own makes the test fail.
    for (int32_t code = 0; code <= ErrorCodes::resLastResult; ++code) {
        const auto result = static_cast<ErrorCodes::EResult>(code);
        const std::string name = ErrorCodes::resultName(result);
        EXPECT_TRUE(controller.hasString("ResultCode." + name)) << name;
        const std::string text = controller.resultText(result);
        // Looks for "res" with a capital letter behind it, the shape of the internal names.
        // Ordinary words such as "result" go on in lower case and pass.
        for (size_t at = text.find("res"); at != std::string::npos; at = text.find("res", at + 1))
            EXPECT_FALSE(at + 3 < text.size() && std::isupper(static_cast<unsigned char>(text[at + 3])))
                << name << ": " << text;  // no "resOutOfSpace"
        EXPECT_EQ(text.find('['), std::string::npos) << name << ": " << text;
        EXPECT_TRUE(!text.empty() && (text.back() == '.' || text.back() == '?') &&
                    std::isupper(static_cast<unsigned char>(text[0])))
            << name << ": " << text;
        // The set refuses a text it already holds, so two codes with the same sentence are found
        // by the second insert.
        EXPECT_TRUE(sentences.insert(text).second) << "two results read the same: " << text;
    }
    // A number outside the range has no sentence, so the general one names the code and the user
    // can still pass it on.
    EXPECT_EQ(controller.resultText(static_cast<ErrorCodes::EResult>(4711)), "Something unexpected went wrong (code 4711).");
}

// ---- Scratch space ------------------------------------------------------------------------

TEST(ControllerModel, WithoutAFixedVolumeTheTemporaryFolderIsScratchAndEveryRefusalIsWorded)
{
    FreshHome home("model-scratch");
    const fs::path temp = KxTest::workDir() / "model-scratch-tmp";
    fs::remove_all(temp);
    fs::create_directories(temp);
    // Set before the model is made, so the temporary folder it considers is the test's own; the
    // variable is put back when the test ends.
    KxEnvTest::ScopedEnv tmp("TMPDIR", temp.string());
    // The machine as in a virtual disk without partitions: the list holds the card alone.
    FakeDeviceManager devices;
    devices.image("/images/card.img");
    ModelController model(&devices);
    model.start();
    model.rescanDevices();
    QMApp::WorkDirectories& scratch = model.getWorkDirectories();
    // With no minimum, the free space of the machine running the test cannot be the reason why a
    // folder is refused.
    scratch.setMinimumFreeBytes(0);
    // The empty text means that the user chose no work folder. With only the card in the device
    // list, the temporary folder is what remains to be used.
    scratch.beginScan(std::string(), (temp / "saved").string());
    ErrorCodes::EResult result = ErrorCodes::resIOError;
    std::unique_ptr<Files::File> file = scratch.createFile(1, result);
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::path(file->getFileName()).parent_path(), temp / ".kestrelix-scratch");
    // The work file is let go before its folder is removed and replaced by a plain file.
    file.reset();

    // Nothing usable: one line per folder tried, in words, never about the save folder's rights.
    const fs::path chosen = temp / "chosen";
    // A plain file bearing the name of the scratch folder keeps that folder from being made. This
    // works for root too, whom folder permissions would not stop.
    KxAppTest::writeText(chosen / ".kestrelix-scratch", "in the way");
    fs::remove_all(temp / ".kestrelix-scratch");
    KxAppTest::writeText(temp / ".kestrelix-scratch", "in the way");
    KxAppTest::writeText(temp / "saved/.kestrelix-scratch", "in the way");
    // A /var/tmp on another volume is a candidate too: switched off here.
    for (size_t i = 0; i < scratch.volumes().size(); ++i)
        if (scratch.volumes()[i].WorkDir != temp.string())
            scratch.disableVolume(i);
    // Starting again makes the folders be tried afresh, now with a chosen one. The chosen folder,
    // the temporary folder and the save folder are blocked, so createFile() returns null.
    scratch.beginScan(chosen.string(), (temp / "saved").string());
    EXPECT_FALSE(scratch.createFile(1, result));
    const std::string text = model.describeScanRefusals();
    for (const fs::path& folder : {chosen, temp, temp / "saved"})
        EXPECT_TRUE(hasText(text, folder.string() + ": Kestrelix may not make its folder there")) << text;
    EXPECT_FALSE(hasText(text, "[UD")) << text;
    // Three folders give at least three lines, hence two line breaks. More are allowed, as volumes
    // that were switched off may be told as well.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 2);
}

TEST(ControllerModel, AtStartTheWorkFilesOfARunThatDidNotEndAreRemovedAndNamedInTheLog)
{
    FreshHome home("model-leftovers");
    const fs::path temp = KxTest::workDir() / "model-leftovers-tmp";
    const fs::path stored = KxTest::workDir() / "model-leftovers-stored";
    fs::remove_all(temp);
    fs::remove_all(stored);
    KxEnvTest::ScopedEnv tmp("TMPDIR", temp.string());
    // Leftovers lie in two places: under the temporary folder and under a work folder known only
    // from the settings. Both have to be found.
    for (const fs::path& folder : {temp / ".kestrelix-scratch", stored / ".kestrelix-scratch"}) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        KxAppTest::writeText(folder / "QM00000000000000A1", "left");
    }
    ModelController model;
    model.start();
    // Put into the settings after start(), so removeLeftoverWorkFiles() has to read the stored
    // folders when it is called.
    model.values().value("WorkDirectories")->setString("/|" + stored.string() + "|true|2");
    model.removeLeftoverWorkFiles();
    EXPECT_FALSE(fs::exists(temp / ".kestrelix-scratch"));
    EXPECT_FALSE(fs::exists(stored / ".kestrelix-scratch"));
    EXPECT_TRUE(fs::is_directory(stored)) << "the work folder itself stays";
    const std::string log = logOf(home);
    EXPECT_TRUE(hasText(log, "Removed the work folder " + (temp / ".kestrelix-scratch").string())) << log;
    EXPECT_TRUE(hasText(log, "Removed the work folder " + (stored / ".kestrelix-scratch").string())) << log;
}

// Two runs of one user whose single-instance locks lie apart (a second login, a run through
// pkexec) share the scratch folder under /var/tmp or $TMPDIR.

namespace
{

/// The bytes of the i-th work file of a run: its own length and pattern.
std::string workFileBytes(size_t i)
{
    // The lengths run from 3000 bytes for file 0 to 5479 for file 67, so a file cut short or mixed
    // up with another already differs in size.
    std::string bytes(3000 + i * 37, '\0');
    // i * 131 gives each of the 68 files a different first byte. j * 7 alone would repeat every
    // 256 bytes; adding j / 251 shifts the pattern, so a block that landed in the wrong place
    // shows too.
    for (size_t j = 0; j < bytes.size(); ++j)
        bytes[j] = static_cast<char>((i * 131 + j * 7 + j / 251) & 0xFF);
    return bytes;
}

/// A work file of the run holding bytes, as the writer thread leaves it; its path.
std::string writeWorkFile(QMApp::WorkDirectories& scratch, const std::string& bytes)
{
    ErrorCodes::EResult result = ErrorCodes::resIOError;
    std::unique_ptr<Files::File> file = scratch.createFile(bytes.size(), result);
    if (!file)
        return std::string();
    // A short write counts as a failure. The file is closed before its path is handed out, since
    // the save thread opens it by that path.
    const bool written = file->write(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
    file->close();
    return written ? file->getFileName() : std::string();
}

/// Queues the pairs and waits for their end events; the paths saved, in order (empty: failed).
std::vector<std::string> saveAll(QMApp::SaveThread& save, const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The whole batch is queued first and the events are collected afterwards, so the thread has
    // work waiting while this side listens.
    for (const auto& [source, target] : pairs)
        save.queueSave(source, target);
    std::vector<std::string> saved;
    // One limit of 60 seconds for the whole batch. If it runs out, the list comes back shorter
    // than the pairs, and the caller's check of the number fails instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (saved.size() < pairs.size() && std::chrono::steady_clock::now() < end) {
        std::unique_ptr<QMApp::SaveThreadEvent> event(save.takeEvent(100));
        // A wait may end without an event, and a start event says nothing about the outcome. Only
        // an end event adds an entry, so the entries line up with the pairs.
        if (!event || event->FKind == QMApp::steFileSaveStarted)
            continue;
        saved.push_back(event->FKind == QMApp::steFileSaveCompleted
                            ? static_cast<QMApp::SaveThreadEventFileSaveCompleted&>(*event).FSavedPath
                            : std::string());
    }
    return saved;
}

}  // namespace

TEST(ControllerModel, ASecondRunThatStartsAndEndsDuringASaveLeavesTheFirstRunsWorkFilesAndEveryFileIsSavedWhole)
{
    FreshHome home("model-two-runs");
    const fs::path temp = KxTest::workDir() / "model-two-runs-tmp";
    const fs::path saved = KxTest::workDir() / "model-two-runs-saved";
    fs::remove_all(temp);
    fs::remove_all(saved);
    fs::create_directories(temp);
    KxEnvTest::ScopedEnv tmp("TMPDIR", temp.string());
    const fs::path scratchFolder = temp / ".kestrelix-scratch";
    // Named outside the block because it is looked at twice: it must exist while this run holds
    // the folder and be gone after the run has ended.
    const fs::path deadRunsFile = scratchFolder / "QM00000000000000D1";
    {
        ModelController model;
        model.start();
        model.rescanDevices();
        QMApp::WorkDirectories& scratch = model.getWorkDirectories();
        scratch.setMinimumFreeBytes(0);
        model.prepareScratchSpace();
        // Split into two halves of 34. One is saved before the second run and one after it, so the
        // second run meets work files that are still needed.
        constexpr size_t kFiles = 68;
        std::vector<std::pair<std::string, std::string>> pairs;
        for (size_t i = 0; i < kFiles; ++i) {
            const std::string workFile = writeWorkFile(scratch, workFileBytes(i));
            ASSERT_FALSE(workFile.empty()) << i;
            ASSERT_EQ(fs::path(workFile).parent_path(), scratchFolder);
            char name[32];
            std::snprintf(name, sizeof name, "File%03zu.jpg", i + 1);
            pairs.emplace_back(workFile, (saved / name).string());
        }
        // Left by a run that was killed: not this run's, and no live run holds it.
        KxAppTest::writeText(deadRunsFile, "left");
        // Gives the leftover the mode 0600, so that only its owner can read and write it.
        fs::permissions(deadRunsFile, fs::perms::owner_read | fs::perms::owner_write);

        // Declared after the model, so the thread is stopped before the model's destructor clears
        // the scratch space it reads from.
        QMApp::SaveThread save;
        ASSERT_TRUE(save.start());
        const size_t half = kFiles / 2;
        std::vector<std::string> savedPaths = saveAll(save, {pairs.begin(), pairs.begin() + half});
        // The second run starts, scans into the same scratch folder and ends, while the first
        // still has half of its files to save.
        const KxAppTest::ChildResult second = KxAppTest::runSelf(
            "ControllerModelChild.DISABLED_ASecondRunStartsScansAndEnds",
            {"XDG_RUNTIME_DIR=" + (home.home() / "second-login").string()});
        EXPECT_EQ(second.FExitCode, 0) << second.FOutput;
        const std::vector<std::string> rest = saveAll(save, {pairs.begin() + half, pairs.end()});
        savedPaths.insert(savedPaths.end(), rest.begin(), rest.end());

        ASSERT_EQ(savedPaths.size(), kFiles);
        size_t whole = 0;
        for (size_t i = 0; i < kFiles; ++i) {
            // The saved path must be exactly the one asked for. A different or an empty path means
            // that this file did not arrive, even when others did.
            EXPECT_EQ(savedPaths[i], pairs[i].second) << "not saved: " << pairs[i].second;
            if (KxAppTest::readText(pairs[i].second) == workFileBytes(i))
                ++whole;
        }
        EXPECT_EQ(whole, kFiles) << "files saved byte for byte";
        EXPECT_TRUE(fs::exists(deadRunsFile)) << "removed while a run held the folder";
    }
    // The last run to end clears what ended runs left.
    EXPECT_FALSE(fs::exists(deadRunsFile));
    // With no run left that holds it, the scratch folder goes as well, not just the files in it.
    EXPECT_FALSE(fs::exists(scratchFolder));
}

// The prefix DISABLED_ keeps this out of an ordinary run of the tests. The test above calls it by
// name in a child process while its own files are still in the folder.
TEST(ControllerModelChild, DISABLED_ASecondRunStartsScansAndEnds)
{
    // The parent's home and temporary folder, as a second login of the same user has them.
    std::vector<std::string> ownFiles;
    {
        ModelController model;
        model.start();
        // The first of two moments at which the files of the other run are at risk: this clean-up
        // at the start, and the one at the end of the block. Both find the folder in use and may
        // take only what is this run's own.
        model.removeLeftoverWorkFiles();
        model.rescanDevices();
        QMApp::WorkDirectories& scratch = model.getWorkDirectories();
        scratch.setMinimumFreeBytes(0);
        model.prepareScratchSpace();
        for (size_t i = 0; i < 3; ++i) {
            ownFiles.push_back(writeWorkFile(scratch, workFileBytes(i)));
            ASSERT_FALSE(ownFiles.back().empty());
        }
    }
    // Its own work files go at its end, as they always did.
    for (const std::string& file : ownFiles)
        EXPECT_FALSE(fs::exists(file)) << file;
}
