// The model's start-up and the user's settings: language, device visibility, save folder,
// categories and brands, and the engine's enabled file types that follow from them.

#include "QMApp/ControllerModel.h"

#include "Application/Controller.h"
#include "Configuration/Group.h"
#include "Configuration/Value.h"
#include "FileInf/FileTypes.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "OEM/Group.h"
#include "Platform/UserDirectories.h"
#include "QM/Quillmark.h"
#include "QMApp/BrandDefinition.h"
#include "QMApp/OEMRead.h"
#include "QMApp/SaveThread.h"
#include "QMApp/ScanThread.h"
#include "QMApp/WorkDirectories.h"
#include "Translation/TranslationManager.h"
#include "Utils/StringUtils.h"

#include <map>
#include <stdexcept>

namespace QMApp
{

namespace
{

constexpr const char* kLanguage = "Language";
constexpr const char* kShowAllDevices = "ShowAllDevices";
constexpr const char* kSaveDir = "SaveDir";
constexpr const char* kWorkFolder = "WorkFolder";
constexpr const char* kEnabledCategories = "EnabledDataTypeCategories";
constexpr const char* kSelectedBrand = "SelectedBrand";

/// Whether setLanguage of the manager would find a translation: the id, or its language part.
bool translationResolves(const Translation::TranslationManager& manager, std::string id)
{
    // After a miss the id is cut at its first slash and tried again: "de/AT" is tried whole, then
    // as "de". An id without a slash gets one try.
    for (;;) {
        if (manager.hasTranslation(id))
            return true;
        const size_t slash = id.find('/');
        if (slash == std::string::npos)
            return false;
        id.resize(slash);
    }
}

// The mask keeps the shift count below 32, beyond which the shift would be undefined. A category
// with the value 3 gets 1 << 3 = 8.
uint32_t categoryBit(EDataTypeCategory category) { return 1u << (static_cast<uint32_t>(category) & 31u); }

ControllerModel* gModel = nullptr;

}  // namespace

ControllerModel::ControllerModel(Application::Controller& controller)
    : FController(controller),
      FSessionValues(std::make_unique<Configuration::Group>()),
      FWorkDirectories(std::make_unique<WorkDirectories>(controller.hasOEM() ? &controller.oem() : nullptr))
{
    // The static methods reach the model through this pointer; a model built later takes it over.
    gModel = this;
}

ControllerModel::~ControllerModel()
{
    // May still write to the user's settings through the controller, so the controller has to
    // outlive the model.
    shutdownScratchSpace();
    // The scan and save threads live only inside a flow, which ends after them; the engine
    // goes before the brands and the scratch space it may still reference.
    FScanThread.reset();
    FSaveThread.reset();
    FEngine.reset();
    FBrands.clear();
    // A newer model may have taken the pointer over, and then it must stay.
    if (gModel == this)
        gModel = nullptr;
}

ControllerModel* ControllerModel::modelInstance() { return gModel; }

void ControllerModel::removeLeftoverWorkFiles()
{
    // Every place a run may have kept work files: what the stored settings name, the
    // temporary folders, the chosen work folder and the save folder. Only folders of this
    // user are touched, and only those no live run holds: another run of this user whose
    // instance lock lies elsewhere (a second login, a run through pkexec) may be using them.
    std::vector<std::string> folders = WorkDirectories::temporaryFolders();
    const Configuration::Value* stored = userValues().findValue("WorkDirectories");
    for (const auto& [root, volume] : WorkDirectories::parseSettings(stored ? stored->asString() : std::string()))
        folders.push_back(volume.WorkDir);
    // Empty text when no work folder was chosen, so the list may hold empty entries, and the same
    // folder more than once.
    folders.push_back(getWorkFolder());
    folders.push_back(getSaveDirectory());
    for (const auto& [folder, files] : FWorkDirectories->removeLeftovers(folders)) {
        KX_LOG_LINE_(Log::llInfo).setContext(FController)
            << "Removed the work folder " << folder << " of a run that did not end, with " << files << " work files";
    }
}

void ControllerModel::shutdownScratchSpace()
{
    // A second call does nothing, so the destructor may follow an earlier explicit call.
    if (FScratchSpaceShutDown)
        return;
    FScratchSpaceShutDown = true;
    // The flag is set by the first rescanDevices that gets to load the settings. Saving without
    // that load would replace the user's stored settings with those of a list that was never
    // filled.
    if (FWorkDirectoriesLoaded)
        userValues().value("WorkDirectories")->setString(FWorkDirectories->saveSettings());
    if (FScanRan)
        FWorkDirectories->removeScratchDirs();
}

// ---- Start-up ---------------------------------------------------------------------------

void ControllerModel::addProgramSearchFolders()
{
    // Tessary and Driveward are started from these folders, maybe as root: the start-up
    // folder, which anybody may have chosen, is never one of them.
    FController.addSearchFolder(FController.getApplicationResourcePath());
    FController.addSearchFolder(FController.getApplicationExecutablePath());
}

std::unique_ptr<QM::Quillmark> ControllerModel::createEngine() { return std::make_unique<QM::Quillmark>(); }

void ControllerModel::initEngine()
{
    // Has to run before initSettings, which reads the file types from the engine and switches them
    // there.
    FEngine = createEngine();
    OEM::Group& oem = FController.oem();
    if (!oem.hasValue("Settings/IOCacheMB")) {
        (void)FEngine->setCacheMemoryLimit(kDefaultCacheBytes);
        return;
    }
    const OEM::Value& value = oem.value("Settings/IOCacheMB");
    int32_t megabytes = OEMRead::intOf(value);
    // A value that is no integer reads as -1: as an unsigned product it would set a 4 GiB
    // limit. Neither it nor any negative value is a size; the engine keeps its default.
    if (value.getValue().kind() != OEM::vkInt32 || megabytes < 0) {
        KX_LOG_LINE_(Log::llWarning).setContext(FController)
            << "Settings/IOCacheMB is not a size in MiB; the engine keeps its default cache limit";
        return;
    }
    // The product below is 32 bits wide: 4096 * 1048576 is 2^32 and would wrap to 0. A value of 64
    // gives 67108864 bytes.
    if (megabytes > kLargestCacheMB) {
        KX_LOG_LINE_(Log::llWarning).setContext(FController)
            << "Settings/IOCacheMB " << megabytes << " does not fit 32 bits; using " << kLargestCacheMB;
        megabytes = kLargestCacheMB;
    }
    // The engine refuses less than its minimum and then keeps its default.
    (void)FEngine->setCacheMemoryLimit(static_cast<uint32_t>(megabytes) * 1048576u);
}

void ControllerModel::initSettings()
{
    // Without a stored choice the controller's start-up language stays.
    if (userValues().hasValue(kLanguage)) {
        const std::string id = userValues().value(kLanguage)->asString();
        const Translation::TranslationManager* manager = FController.getTranslationManager();
        if (manager && translationResolves(*manager, id)) {
            setLanguage(id);
        } else {
            // The translation is gone (uninstalled, renamed): the language the controller
            // chose at start-up stays, and the stale choice is forgotten.
            KX_LOG_LINE_(Log::llWarning).setContext(FController)
                << "Stored language " << id << " is not available; cleared";
            userValues().removeValue(kLanguage);
        }
    }
    // The order matters. The exclusions come first because setFileTypeEnabled consults them.
    // applyEnabledCategories comes after initBrands because it looks the selected brand up, and
    // getSelectedBrand would clear the user's stored choice while FBrands is still empty.
    loadExcludedFileTypes();
    initFileTypes();
    initBrands();
    applyEnabledCategories();
    loadPretendSwitches();
}

void ControllerModel::loadExcludedFileTypes()
{
    OEM::Group& oem = FController.oem();
    if (!oem.hasValue("Settings/ExcludedFileTypes"))
        return;
    std::vector<std::string> names;
    Utils::split(OEMRead::textOf(oem.value("Settings/ExcludedFileTypes")), ";, ", " ", names);
    std::map<std::string, FileInf::EFileType> byName;
    for (uint32_t i = 0; i < FEngine->getFileTypeCount(); ++i) {
        const FileInf::EFileType type = FEngine->getFileType(i);
        // emplace keeps the first type when two share a name, so excluding that name reaches only
        // the first.
        byName.emplace(FileInf::getFileTypeName(type), type);
    }
    // Names have to match exactly, including case. An unknown one is logged and skipped, and the
    // rest of the list still counts.
    for (const std::string& name : names) {
        const auto found = byName.find(name);
        if (found != byName.end())
            FExcludedFileTypes.insert(found->second);
        else
            KX_LOG_LINE_(Log::llError).setContext(FController)
                << "Filetype " << name << " in exclusion list, but filetype doesn't exist";
    }
}

void ControllerModel::loadPretendSwitches()
{
    OEM::Group& oem = FController.oem();
    // Both switches are read without asking hasValue first, unlike the optional settings, so the
    // OEM block is expected to hold them.
    FPretendSaveErrors = OEMRead::boolOf(oem.value("Settings/PretendSaveErrors"));
    FPretendScratchErrors = OEMRead::boolOf(oem.value("Settings/PretendScratchErrors"));
    FWorkDirectories->setPretendErrors(FPretendScratchErrors);
}

std::string ControllerModel::getDecoderPath() const { return FController.getHelperProgramPath() + "Tessary"; }

Configuration::Group& ControllerModel::userValues() const
{
    // Without a configuration the values go to FSessionValues: every setter and getter works the
    // same, but the choices last only as long as the model.
    if (Configuration::Group* stored = FController.getConfiguration())
        return *stored;
    return *FSessionValues;
}

// ---- Language and device visibility ----------------------------------------------------

void ControllerModel::setLanguage(const std::string& id)
{
    Translation::TranslationManager* manager = FController.getTranslationManager();
    // Choosing the current language ends here, before anything is stored or announced.
    if (!manager || id == manager->currentLanguage())
        return;
    // The manager drops the current translation when it finds none for the id, and every
    // text would go blank: an id it cannot answer changes nothing.
    if (!translationResolves(*manager, id)) {
        KX_LOG_LINE_(Log::llWarning).setContext(FController) << "No translation " << id << "; language unchanged";
        return;
    }
    // Kept so that a switch that fails can be taken back.
    const std::string previous = manager->currentLanguage();
    if (!manager->setLanguage(id)) {
        // The failed call may have dropped the translation in use, so the earlier one is set
        // again. Nothing has been stored at this point, and the controller is not told of a
        // change.
        if (!previous.empty())
            (void)manager->setLanguage(previous);
        return;
    }
    // Stored only after the switch worked, so the next start does not pick up a language that
    // could not be loaded.
    userValues().value(kLanguage)->setString(id);
    FController.translationsChanged();
}

// Takes effect with the next rescanDevices, where includeDevice reads it; the present device list
// is not changed.
void ControllerModel::setShowAllDevices(bool show) { userValues().value(kShowAllDevices)->setInt(show ? 1 : 0); }

bool ControllerModel::getShowAllDevices() const
{
    const Configuration::Value* value = userValues().findValue(kShowAllDevices);
    return value && value->asInt() != 0;
}

// ---- Save folders -----------------------------------------------------------------------

std::string ControllerModel::getSaveDirectory() const
{
    const Configuration::Value* value = userValues().findValue(kSaveDir);
    const std::string folder = value ? value->asString() : std::string();
    // Empty text stands for the default folder, which is worked out anew on each call.
    return folder.empty() ? getDefaultSaveDirectory() : folder;
}

void ControllerModel::setSaveDirectory(const std::string& folder)
{
    ControllerModel* model = modelInstance();
    if (!model)
        return;
    // The default is stored as empty text, not as its path, so that it keeps following the
    // documents folder and the language. The comparison is exact: the default path with a slash
    // added is stored as a folder of its own.
    model->userValues().value(kSaveDir)->setString(folder == model->getDefaultSaveDirectory() ? std::string() : folder);
    model->onSaveDirectoryChanged();
}

std::string ControllerModel::getWorkFolder() const
{
    const Configuration::Value* value = userValues().findValue(kWorkFolder);
    // Empty means that no folder was chosen; unlike the save folder, no default is filled in here.
    return value ? value->asString() : std::string();
}

void ControllerModel::setWorkFolder(const std::string& folder)
{
    if (ControllerModel* model = modelInstance())
        model->userValues().value(kWorkFolder)->setString(folder);
}

std::string ControllerModel::getDefaultSaveDirectory() const
{
    const std::string documents = Platform::documentsDirectory();
    if (documents.empty()) {
        std::string home = FController.getUserHomePath();
        // Avoids a double slash: "/home/u/" gives "/home/u/Recovered", and a home of "/" gives
        // "/Recovered".
        if (!home.empty() && home.back() == '/')
            home.pop_back();
        return home + "/Recovered";
    }
    // The folder's name is a translated text, so the default changes with the language.
    return documents + "/" + FController.translateUTF8("Generic.SaveDirectory", Application::Controller::noVariables());
}

std::string ControllerModel::getCategoryFolderName(EDataTypeCategory category) const
{
    // No category means no subfolder. getIncompleteSaveDirectory relies on this to get the
    // session's own folder.
    if (category == dtcNone)
        return {};
    if (!OEMRead::optionalBool(FController.oem(), "Settings/CategorySaveDirectories", false))
        return {};
    const std::string name = getCategoryName(category);
    const std::string key = "Generic.CategorySaveDirectory" + name;
    // For dtcImage the key is "Generic.CategorySaveDirectoryImage". Without such a text the
    // untranslated "Image" names the folder.
    if (FController.hasString(key))
        return FController.translateUTF8(key, Application::Controller::noVariables());
    return name;
}

std::string ControllerModel::getCategorySaveDirectory(EDataTypeCategory category) const
{
    // With the save folder "/data", the session folder "S1" and the category folder "Image" the
    // path is "/data/S1/Image"; without a category folder it ends at "S1".
    std::string path = getSaveDirectory() + "/" + FSessionFolder;
    const std::string folder = getCategoryFolderName(category);
    if (!folder.empty())
        path += "/" + folder;
    Files::normalizePath(path);
    return path;
}

std::string ControllerModel::getIncompleteSaveDirectory() const
{
    const std::string key = "Generic.IncompleteSaveDirectory";
    std::string folder = FController.hasString(key)
                             ? FController.translateUTF8(key, Application::Controller::noVariables())
                             : std::string();
    // Covers a missing text and an empty translation alike. With an empty name the incomplete
    // files would land directly in the session's folder.
    if (folder.empty())
        folder = "Incomplete";
    std::string path = getCategorySaveDirectory(dtcNone) + "/" + folder;
    Files::normalizePath(path);
    return path;
}

// ---- Categories -------------------------------------------------------------------------

void ControllerModel::setCategoryEnabled(EDataTypeCategory category, bool enabled)
{
    Configuration::Value* value = userValues().value(kEnabledCategories);
    // Read, change one bit, write back, so the other categories keep theirs. A mask of 3 with bit
    // 4 switched on becomes 7; switching bit 1 off then gives 6. The bits are handled unsigned and
    // only stored as a signed integer.
    uint32_t mask = static_cast<uint32_t>(value->asInt());
    if (enabled)
        mask |= categoryBit(category);
    else
        mask &= ~categoryBit(category);
    value->setInt(static_cast<int32_t>(mask));
    // The engine's switches follow the new mask in applyEnabledCategories, which this method does
    // not call itself.
    onCategoriesChanged();
}

bool ControllerModel::isCategoryEnabled(EDataTypeCategory category) const
{
    const Configuration::Value* value = userValues().findValue(kEnabledCategories);
    // Without a stored value every category counts as off, and applyEnabledCategories then
    // switches every file type off.
    return value && (static_cast<uint32_t>(value->asInt()) & categoryBit(category)) != 0;
}

bool ControllerModel::anyCategoryEnabled() const
{
    const Configuration::Value* value = userValues().findValue(kEnabledCategories);
    // Tests the whole mask, so a bit that belongs to none of the named categories counts too.
    return value && value->asInt() != 0;
}

std::string ControllerModel::getCategoryName(EDataTypeCategory category)
{
    // These names are more than labels: they end translation keys, serve as folder names and are
    // what getCategoryByName compares with. Changing one changes where files are saved.
    switch (category) {
    case dtcImage: return "Image";
    case dtcVideo: return "Video";
    case dtcAudio: return "Audio";
    case dtcOther: return "Other";
    default: return "None";
    }
}

EDataTypeCategory ControllerModel::getCategoryByName(const std::string& name)
{
    // dtcNone is left out of the search because it is also the answer for no match: "None" and an
    // unknown name give the same result. Case matters.
    for (EDataTypeCategory category : {dtcImage, dtcVideo, dtcAudio, dtcOther})
        if (name == getCategoryName(category))
            return category;
    return dtcNone;
}

EDataTypeCategory ControllerModel::getCategoryOfFileCategory(int32_t fileCategory)
{
    switch (fileCategory) {
    case FileInf::fcImage: return dtcImage;
    case FileInf::fcVideo: return dtcVideo;
    case FileInf::fcAudio: return dtcAudio;
    // Every remaining file category falls under dtcOther, so each file type is governed by one of
    // the four category switches and dtcNone never comes out.
    default: return dtcOther;
    }
}

EDataTypeCategory ControllerModel::getCategoryOfFileType(FileInf::EFileType type)
{
    return getCategoryOfFileCategory(FileInf::getFileTypeCategory(type));
}

void ControllerModel::applyEnabledCategories()
{
    const BrandDefinition* brand = findBrand(getSelectedBrand());
    // With a brand, all types are switched off first because applyFileTypes reaches only the
    // brand's own types, and others would keep their earlier state. Without a brand every type is
    // allowed, save for the excluded ones.
    if (brand) {
        for (FileInf::EFileType type : FFileTypes)
            setFileTypeEnabled(type, false);
        brand->applyFileTypes(*FEngine, FExcludedFileTypes);
    } else {
        for (FileInf::EFileType type : FFileTypes)
            setFileTypeEnabled(type, true);
    }
    // This pass only switches off, so it has to come last: it narrows what the brand allowed. An
    // image type of the selected brand stays off while dtcImage is disabled.
    for (FileInf::EFileType type : FFileTypes)
        if (!isCategoryEnabled(getCategoryOfFileType(type)))
            FEngine->setFileTypeEnabled(type, false);
}

void ControllerModel::setFileTypeEnabled(FileInf::EFileType type, bool enabled)
{
    // An exclusion wins over a request to enable; a request to disable is passed on as it is.
    FEngine->setFileTypeEnabled(type, enabled && FExcludedFileTypes.count(type) == 0);
}

bool ControllerModel::isFileTypeEnabled(FileInf::EFileType type) const { return FEngine->isFileTypeEnabled(type); }

FileInf::EFileType ControllerModel::getFileType(size_t index) const
{
    // operator[] does not check its index, so a bad one is turned into an exception here.
    if (index >= FFileTypes.size())
        throw std::out_of_range("invalid vector<T> subscript");
    return FFileTypes[index];
}

// ---- Brands -----------------------------------------------------------------------------

const BrandDefinition* ControllerModel::findBrand(const std::string& name) const
{
    // If two brands share a display name, the first in sort order is found. The pointer belongs to
    // FBrands and is valid only until the next initBrands.
    for (const auto& brand : FBrands)
        if (brand->FBrandName == name)
            return brand.get();
    return nullptr;
}

void ControllerModel::setSelectedBrand(const std::string& name)
{
    // An unknown name is stored as empty text, which amounts to selecting no brand.
    userValues().value(kSelectedBrand)->setString(findBrand(name) ? name : std::string());
    onBrandChanged();
}

std::string ControllerModel::getSelectedBrand()
{
    const Configuration::Value* value = userValues().findValue(kSelectedBrand);
    const std::string name = value ? value->asString() : std::string();
    if (findBrand(name))
        return name;
    // This getter writes: a stored name that no brand bears any more is forgotten on the first
    // question. It must therefore not be called before initBrands has filled FBrands.
    userValues().value(kSelectedBrand)->setString(std::string());
    return {};
}

void ControllerModel::initBrands()
{
    FBrands.clear();
    OEM::Group& oem = FController.oem();
    if (!oem.hasGroup("Settings/Brands"))
        return;
    const OEM::Group& group = oem.group("Settings/Brands");
    // The map sorts by the key as text, so "10 B" comes before "2 A". Of two brands with equal
    // keys emplace keeps the first and drops the second.
    std::map<std::string, std::unique_ptr<BrandDefinition>> ordered;
    for (int32_t i = 0; i < group.valueCount(); ++i) {
        auto brand = std::make_unique<BrandDefinition>(group.valueAt(i), FFileTypes);
        // A copy, so that the key does not refer into the object that is moved along with it.
        const std::string key = brand->FSortKey;
        ordered.emplace(key, std::move(brand));
    }
    for (auto& [key, brand] : ordered)
        FBrands.push_back(std::move(brand));
}

// ---- Hooks ------------------------------------------------------------------------------

void ControllerModel::onCategoriesChanged() {}
// The setters call these hooks after the new value is stored, so code in a hook already reads the
// new state.
void ControllerModel::onSaveDirectoryChanged() {}
void ControllerModel::onBrandChanged() {}
void ControllerModel::onSelectedDeviceChanged() {}

}  // namespace QMApp
