/*
 * Writes each loaded translation to its own ".lng" file in a folder and then deletes language
 * files there that match none of them. The work runs in stages: all documents are built in memory,
 * then all files are written, then stale files are removed. A translation that cannot be saved
 * therefore stops the export before the folder is touched.
 */
#include "Translation/TranslationManager.h"

#include "Files/DirectoryIterator.h"
#include "Files/File.h"
#include "Files/Paths.h"
#include "Translation/TranslationFiles.h"
#include "Utils/Regex.h"
#include "Utils/StringUtils.h"

#include <vector>

namespace Translation
{

bool TranslationManager::exportTranslations(const std::string& folder)
{
    if (FTranslations.empty())
        return false;
    bool result = true;
    std::vector<std::pair<std::string, std::unique_ptr<XML::Document>>> documents;
    for (const auto& [id, translation] : FTranslations) {
        auto document = std::make_unique<XML::Document>();
        addDeclaration(*document);
        XML::Element* root = document->NewElement("Translation");
        document->InsertEndChild(root);
        if (!translation->saveToXML(*root)) {
            result = false;
            break;
        }
        documents.emplace_back(id, std::move(document));
    }

    std::set<std::string> exported;
    for (const auto& [id, document] : documents) {
        std::string name = id;
        // The reverse of languageIdOfFileName: "de/at" becomes "de_at.lng".
        for (char& c : name)
            if (c == '/')
                c = '_';
        Files::File file(folder + "/" + name + ".lng");
        if (!file.create(false) || !writeText(file, printDocument(*document))) {
            result = false;
            break;
        }
        exported.insert(id);
    }
    // A failed write ends here, before anything is deleted; files already written remain.
    if (!result)
        return false;

    const Utils::Regex pattern = languageFilePattern();
    // Paths are collected first so that the folder does not change while it is being iterated.
    std::vector<std::string> stale;
    for (Files::DirectoryIterator entry(folder); !entry.atEnd(); entry.next()) {
        Utils::RegexMatch match;
        if (entry.isDirectory() || !pattern.match(entry.name(), match))
            continue;
        if (exported.count(languageIdOfFileName(entry.name())) == 0)
            stale.push_back(entry.path());
    }
    for (const std::string& path : stale)
        if (!Files::deleteFile(path))
            return false;
    return true;
}

}  // namespace Translation
