// The controller's two layers of configuration: the read-only OEM tree that ships with the
// program, and the user values kept in the user-value store, with the OEM defaults under
// "DefaultConfig/".

#include "Application/Controller.h"

#include "Application/ProgramResource.h"
#include "Configuration/FileStore.h"
#include "Configuration/Group.h"
#include "Configuration/Store.h"
#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "OEM/OEMData.h"
#include "Utils/PointerRandomAccessStream.h"

namespace Application
{
namespace
{
// Asks first because value() throws for a missing path; here absence is normal and becomes null.
const OEM::Value* oemValue(const OEM::Group& root, const std::string& path)
{
    return root.hasValue(path) ? &root.value(path) : nullptr;
}

/// The user value at the path when it has the type, else null.
const Configuration::Value* userValue(Configuration::Group* configuration, const std::string& path,
                                      Configuration::EValueType type)
{
    // There is no tree after a failed load or after closeConfiguration(); lookups then go on to
    // the OEM defaults.
    if (!configuration)
        return nullptr;
    const Configuration::Value* value = configuration->findValue(path);
    // A value of another type counts as absent rather than being converted.
    return value && value->getType() == type ? value : nullptr;
}
}  // namespace

// Valid only once reloadOEMConfiguration() has succeeded, since the pointer is not tested;
// saveConfiguration() therefore checks FOEMData before calling this.
OEM::Group& Controller::oem() const
{
    return FOEMData->root();
}

// The order is the priority: loadOEMConfiguration() takes the first candidate it can read. Folder
// and name are joined without a separator, so each folder has to end with "/".
std::vector<std::string> Controller::oemCandidates() const
{
    std::vector<std::string> candidates = {FApplicationResourcePath + FOEMFileName,
                                           FApplicationExecutablePath + FOEMFileName,
                                           std::string(kOverrideFolder) + FOEMFileName};
    if (!FDebugBasePath.empty())
        candidates.push_back(FDebugBasePath + FOEMFileName);
    return candidates;
}

// Data built into the program comes first, then the candidate files. Whatever cannot be read is
// passed over for the next source, and null means that none worked.
std::unique_ptr<OEM::OEMData> Controller::loadOEMConfiguration()
{
    auto data = std::make_unique<OEM::OEMData>();
    const std::span<const uint8_t> resource = programResource("OEM");
    if (!resource.empty()) {
        Utils::PointerRandomAccessStream stream(resource.data(), resource.size());
        if (data->read(stream)) {
            KX_LOG_THIS(Log::llDebug) << "Using resource OEM";
            return data;
        }
    }
    const std::vector<std::string> candidates = oemCandidates();
    for (const std::string& candidate : candidates) {
        // A path that cannot be queried for another reason than "not there" is tried too.
        if (!Files::fileExists(candidate))
            continue;
        Files::File file(candidate);
        if (!file.open(false))
            continue;
        // A fresh object for each attempt, so nothing a failed read left behind gets into the next
        // one.
        data = std::make_unique<OEM::OEMData>();
        if (data->read(file)) {
            KX_LOG_THIS(Log::llDebug) << "Using OEM " << candidate;
            return data;
        }
    }
    // Reached only when every source failed, so the list also names files that exist but could not
    // be opened or read.
    for (const std::string& candidate : candidates) {
        KX_LOG_THIS(Log::llDebug) << "OEM not found as " << candidate;
    }
    return nullptr;
}

void Controller::reloadOEMConfiguration()
{
    // Loaded into a local first, so the present tree stays in use until a complete new one is
    // there.
    std::unique_ptr<OEM::OEMData> data = loadOEMConfiguration();
    if (!data)
        fatalError(std::string("Could not load OEM"), std::string(), noVariables());
    // Destroys the old tree; references obtained from oem() before this must not be used
    // afterwards.
    FOEMData = std::move(data);
    oemLoaded();
}

// A null result does not end the program: the getters then answer from the OEM defaults, and
// saveConfiguration() has nothing to write.
std::unique_ptr<Configuration::Group> Controller::loadConfiguration()
{
    if (!oem().hasValue("Settings/RegistryPath")) {
        KX_LOG_THIS(Log::llWarning) << "OEM doesn't contain Settings/RegistryPath";
        return nullptr;
    }
    const std::string path = oem().value("Settings/RegistryPath").getValue().asString();
    std::unique_ptr<Configuration::Store> store = Configuration::createRegistryStore(path);
    if (!store) {
        KX_LOG_THIS(Log::llError) << "Could not create Windows Registry store for " << path;
        return nullptr;
    }
    // Loading is tried first and creation only when it gives nothing, so existing values are not
    // replaced; a store just created is loaded again to get its tree.
    if (std::unique_ptr<Configuration::Group> tree = store->load())
        return tree;
    if (store->create())
        return store->load();
    KX_LOG_THIS(Log::llError) << "Could not open or create config storage " << path;
    return nullptr;
}

void Controller::reloadConfiguration()
{
    // Saved before loading, because the tree is read anew from the store and changes held only in
    // memory would be lost.
    if (FConfiguration) {
        saveConfiguration();
        FConfiguration.reset();
    }
    FConfiguration = loadConfiguration();
    // Called even when loading gave no tree, so whatever reacts to it has to cope with a null
    // FConfiguration.
    configurationLoaded();
}

// A second call does nothing. Until the next reload the getters see only the OEM defaults, and the
// destructor finds nothing left to save.
void Controller::closeConfiguration()
{
    if (!FConfiguration)
        return;
    saveConfiguration();
    FConfiguration.reset();
}

void Controller::saveConfiguration()
{
    // Without a loaded tree nothing is written, so a failed load does not overwrite the stored
    // values with an empty set.
    if (!FConfiguration || !FOEMData || !oem().hasValue("Settings/RegistryPath"))
        return;
    const std::string path = oem().value("Settings/RegistryPath").getValue().asString();
    std::unique_ptr<Configuration::Store> store = Configuration::createRegistryStore(path);
    // A store that could not be made is handled like a failed save and leads to the warning below.
    if (store && store->save(*FConfiguration))
        return;
    // The user's settings did not reach the disk: say where they should have gone.
    const auto* fileStore = dynamic_cast<const Configuration::FileStore*>(store.get());
    // The cast gives null for a missing store or one of another kind; the path from the OEM data
    // is named then.
    KX_LOG_THIS(Log::llWarning) << "Could not save the user values to "
                                << (fileStore && !fileStore->getFileName().empty() ? fileStore->getFileName() : path);
}

// True exactly when getConfigInt() would not need its defaultValue. For "Window/Width" the user
// value is tried first, then "DefaultConfig/Window/Width", and either must be an integer.
bool Controller::hasConfigInt(const std::string& path) const
{
    if (userValue(FConfiguration.get(), path, Configuration::vtInteger))
        return true;
    const OEM::Value* fallback = oemValue(oem(), "DefaultConfig/" + path);
    return fallback && fallback->getValue().kind() == OEM::vkInt32;
}

// An empty string of the right type counts as present.
bool Controller::hasConfigString(const std::string& path) const
{
    if (userValue(FConfiguration.get(), path, Configuration::vtString))
        return true;
    const OEM::Value* fallback = oemValue(oem(), "DefaultConfig/" + path);
    return fallback && fallback->getValue().kind() == OEM::vkString;
}

bool Controller::hasConfigFloat(const std::string& path) const
{
    if (userValue(FConfiguration.get(), path, Configuration::vtFloat))
        return true;
    const OEM::Value* fallback = oemValue(oem(), "DefaultConfig/" + path);
    return fallback && fallback->getValue().kind() == OEM::vkFloat;
}

// The user value wins over the OEM default, and that over the argument: with no user value, an OEM
// default of 5 and an argument of 3, the answer is 5.
int32_t Controller::getConfigInt(const std::string& path, int32_t defaultValue) const
{
    if (const Configuration::Value* value = userValue(FConfiguration.get(), path, Configuration::vtInteger))
        return value->asInt();
    const OEM::Value* fallback = oemValue(oem(), "DefaultConfig/" + path);
    return fallback && fallback->getValue().kind() == OEM::vkInt32 ? fallback->getValue().asInt32() : defaultValue;
}

// Returns a copy, so the text stays valid when either tree is reloaded.
std::string Controller::getConfigString(const std::string& path, const std::string& defaultValue) const
{
    if (const Configuration::Value* value = userValue(FConfiguration.get(), path, Configuration::vtString))
        return value->asString();
    const OEM::Value* fallback = oemValue(oem(), "DefaultConfig/" + path);
    return fallback && fallback->getValue().kind() == OEM::vkString ? fallback->getValue().asString()
                                                                    : defaultValue;
}

// Numbers are not converted between types: a user value stored as the integer 2 is passed over,
// and an OEM default of 1.5 is returned instead.
float Controller::getConfigFloat(const std::string& path, float defaultValue) const
{
    if (const Configuration::Value* value = userValue(FConfiguration.get(), path, Configuration::vtFloat))
        return value->asFloat();
    const OEM::Value* fallback = oemValue(oem(), "DefaultConfig/" + path);
    return fallback && fallback->getValue().kind() == OEM::vkFloat ? fallback->getValue().asFloat() : defaultValue;
}

}  // namespace Application
