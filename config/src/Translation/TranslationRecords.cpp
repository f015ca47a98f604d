/*
 * Records which strings and variables the translations use, and moves those records between memory
 * and two XML files. recordUse feeds both records, each behind its own flag. The text builders
 * turn them into XML, and the loaders merge such XML back through the same obtain and addSample
 * calls that recording uses. A rebuild evaluates the known strings again in each translation,
 * using the samples gathered so far. Loading and saving a folder look at the two flags, so these
 * have to be set before either call.
 */
#include "Translation/TranslationManager.h"

#include "Files/File.h"
#include "Files/Paths.h"
#include "Log/Log.h"
#include "Platform/AtomicWrite.h"
#include "Platform/DelegatedUser.h"
#include "Translation/TranslationFiles.h"

#include <cstdlib>

namespace Translation
{

namespace
{

constexpr const char* kDefinitionsFile = "lng.def";
constexpr const char* kSamplesFile = "lng.smp";

}  // namespace

void TranslationManager::recordUse(const std::string& id, const VariableSet& variables)
{
    if (FDefinitionEnabled) {
        // The entry is obtained before the loop, so a string used without variables still asks for
        // its definition. Only the names go in here; the values are left to the samples.
        StringDefinition& definition = FDefinitions.obtain(id);
        for (const auto& variable : variables.variables())
            definition.addVariable(variable.first);
    }
    if (FSamplingEnabled)
        addSample(id, variables);
}

void TranslationManager::addSample(const std::string& id, const VariableSet& variables)
{
    // Returning before FSamples is touched keeps strings without any variables out of the map, so
    // they get no String element in samplesText.
    if (variables.empty() && FGlobalVariables.empty())
        return;
    // For a new ID the subscript inserts a null pointer, which has to be filled at once:
    // sampleCount, sampleAt and samplesText dereference the entry without a check.
    std::unique_ptr<SampleList>& list = FSamples[id];
    if (!list)
        list = std::make_unique<SampleList>();
    // Trimming here as well as at the end applies the current FSamplesPerString even when the
    // return for a known sample is taken.
    list->trim(FSamplesPerString);
    if (list->holds(variables))
        return;
    // append hands back the stored sample, so the globals go into the list's entry and the
    // caller's set stays as it was. The reference must be finished with before the trim below,
    // which can shorten the list.
    VariableSet& sample = list->append(variables);
    for (const auto& [name, value] : FGlobalVariables.variables())
        sample.set(name, value);
    list->trim(FSamplesPerString);
}

size_t TranslationManager::sampleCount(const std::string& id) const
{
    const auto found = FSamples.find(id);
    return found != FSamples.end() ? found->second->size() : 0;
}

// An unknown ID gives a null pointer. The sample still belongs to the list in FSamples, so don't
// hold the pointer across calls that add, trim or rebuild samples.
const VariableSet* TranslationManager::sampleAt(const std::string& id, size_t index) const
{
    const auto found = FSamples.find(id);
    return found != FSamples.end() ? found->second->at(index) : nullptr;
}

std::string TranslationManager::definitionsText() const
{
    XML::Document document;
    addDeclaration(document);
    // NewElement only creates the element inside the document's memory; it is not part of the
    // output until InsertEndChild links it. InsertNewChildElement does both steps for the
    // children.
    XML::Element* root = document.NewElement("TranslationDefinition");
    document.InsertEndChild(root);
    for (const auto& [id, definition] : FDefinitions.definitions()) {
        XML::Element* string = root->InsertNewChildElement("String");
        string->SetAttribute("ID", id.c_str());
        for (const std::string& name : definition->FVariables)
            string->InsertNewChildElement("Variable")->SetAttribute("Name", name.c_str());
    }
    return printDocument(document);
}

std::string TranslationManager::samplesText() const
{
    XML::Document document;
    addDeclaration(document);
    XML::Element* root = document.NewElement("TranslationSamples");
    document.InsertEndChild(root);
    for (const auto& [id, list] : FSamples) {
        XML::Element* string = root->InsertNewChildElement("String");
        string->SetAttribute("ID", id.c_str());
        for (const VariableSet& sample : list->samples()) {
            XML::Element* element = string->InsertNewChildElement("Sample");
            for (const auto& [name, value] : sample.variables()) {
                XML::Element* variable = element->InsertNewChildElement("Variable");
                variable->SetAttribute("Name", name.c_str());
                variable->SetAttribute("Value", value.c_str());
            }
        }
    }
    return printDocument(document);
}

bool TranslationManager::saveDefinitions(Files::File& file) const
{
    return writeText(file, definitionsText());
}

bool TranslationManager::saveSamples(Files::File& file) const
{
    return writeText(file, samplesText());
}

// Merges into the definitions already held, which are not cleared first. A String without an ID
// ends the load with false, but the strings read before it stay. A Variable without a Name is just
// passed over.
bool TranslationManager::loadDefinitions(Files::File& file)
{
    XML::Document document;
    if (!parseXMLFile(file, kMaxFileBytes, document))
        return false;
    const XML::Element* root = document.FirstChildElement();
    if (!root || std::string(root->Name()) != "TranslationDefinition")
        return false;
    for (const XML::Element* string = root->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String")) {
        const char* id = string->Attribute("ID");
        if (!id)
            return false;
        StringDefinition& definition = FDefinitions.obtain(id);
        for (const XML::Element* variable = string->FirstChildElement("Variable"); variable;
             variable = variable->NextSiblingElement("Variable"))
            if (const char* name = variable->Attribute("Name"))
                definition.addVariable(name);
    }
    return true;
}

// Each sample goes through addSample, so the rules of live recording hold here too: samples
// without variables are dropped, known ones are not repeated, the limit per string applies and the
// current globals are set on the stored copy.
bool TranslationManager::loadSamples(Files::File& file)
{
    XML::Document document;
    if (!parseXMLFile(file, kMaxFileBytes, document))
        return false;
    const XML::Element* root = document.FirstChildElement();
    if (!root || std::string(root->Name()) != "TranslationSamples")
        return false;
    for (const XML::Element* string = root->FirstChildElement("String"); string;
         string = string->NextSiblingElement("String")) {
        const char* id = string->Attribute("ID");
        if (!id)
            return false;
        for (const XML::Element* sample = string->FirstChildElement("Sample"); sample;
             sample = sample->NextSiblingElement("Sample")) {
            VariableSet variables;
            for (const XML::Element* variable = sample->FirstChildElement("Variable"); variable;
                 variable = variable->NextSiblingElement("Variable")) {
                const char* name = variable->Attribute("Name");
                const char* value = variable->Attribute("Value");
                if (name && value)
                    variables.set(name, value);
            }
            addSample(id, variables);
        }
    }
    return true;
}

void TranslationManager::rebuildDefinitionsAndSamples()
{
    const bool definitions = FDefinitionEnabled;
    const bool sampling = FSamplingEnabled;
    // recordUse does nothing while the flags are off, so both are raised for the replay and the
    // saved settings are put back at the end.
    FDefinitionEnabled = FSamplingEnabled = true;

    // Takes in the IDs from the definitions as well as from all translations, so a string that one
    // translation lacks is still evaluated there. The set removes duplicates.
    std::set<std::string> ids;
    FDefinitions.ids(ids);
    for (const auto& entry : FTranslations)
        for (const auto& string : entry.second->strings())
            ids.insert(string.first);
    // The swap leaves FSamples empty to collect the new samples, while the loops below walk the
    // old ones. Walking FSamples itself would break as soon as an evaluation added to the list
    // being read.
    std::map<std::string, std::unique_ptr<SampleList>> oldSamples;
    oldSamples.swap(FSamples);

    for (const auto& entry : FTranslations) {
        for (const std::string& id : ids) {
            const auto old = oldSamples.find(id);
            // A string without old samples is evaluated once with no variables. The resulting
            // texts are dropped in both branches.
            if (old == oldSamples.end()) {
                (void)entry.second->evaluateString(id, FEmptyVariables);
                continue;
            }
            for (const VariableSet& sample : old->second->samples())
                (void)entry.second->evaluateString(id, sample);
        }
    }
    FDefinitionEnabled = definitions;
    FSamplingEnabled = sampling;
}

std::string TranslationManager::userDataFolder()
{
    // The variable counts only if it is an absolute path and no delegated user is set: /data gives
    // /data/kestrelix, while a relative data falls through to the home directory.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/' && !Platform::delegatedUser())
        return std::string(dataHome) + "/kestrelix";
    const std::string home = Platform::userHomeDirectory();
    return home.empty() ? std::string() : home + "/.local/share/kestrelix";
}

void TranslationManager::loadRecordFiles(const std::string& folder)
{
    const std::pair<bool, const char*> records[] = {{FDefinitionEnabled, kDefinitionsFile},
                                                    {FSamplingEnabled, kSamplesFile}};
    for (const auto& [enabled, name] : records) {
        const std::string path = folder + "/" + name;
        // A file that does not exist yet is passed over without a warning.
        if (!enabled || !Files::fileExists(path))
            continue;
        Files::File file(path);
        bool loaded = file.open(false);
        // This compares pointers, not text. It works because the table above holds the same
        // constant, so copying the names into strings or other buffers would break the choice.
        if (loaded)
            loaded = name == kDefinitionsFile ? loadDefinitions(file) : loadSamples(file);
        if (!loaded) {
            KX_LOG_THIS(Log::llWarning) << "Could not load " << path;
        }
    }
}

bool TranslationManager::saveRecordFiles(const std::string& folder) const
{
    // With both records off this is a success that does not even create the folder.
    if (!FDefinitionEnabled && !FSamplingEnabled)
        return true;
    if (folder.empty() || Platform::makeUserDirectories(folder) != 0) {
        KX_LOG_THIS(Log::llError) << "Could not create the folder " << folder;
        return false;
    }
    bool result = true;
    // A failed write is logged and clears the result but does not stop the other file from being
    // written.
    const auto save = [&](const char* name, const std::string& text) {
        const std::string path = folder + "/" + name;
        if (const int error = Platform::writeFileAtomically(path, text, true); error != 0) {
            KX_LOG_THIS(Log::llError) << "Could not write " << path << Log::kv("Errno", error);
            result = false;
        }
    };
    if (FDefinitionEnabled)
        save(kDefinitionsFile, definitionsText());
    if (FSamplingEnabled)
        save(kSamplesFile, samplesText());
    return result;
}

}  // namespace Translation
