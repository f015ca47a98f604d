#pragma once
// Shared pieces of the translation tests: scratch folders filled from the hand-written
// fixtures, an event handler that counts its calls, and log searches.

#include "KxTest/TestEnv.h"
#include "KxTest/LogCapture.h"
#include "Translation/TranslationEventHandler.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KxTranslationTest
{

namespace fs = std::filesystem;

inline fs::path fixtures()
{
    return KxTest::testSourceDir() / "fixtures";
}

/// An empty scratch folder of that name in the test work folder.
inline fs::path freshFolder(const std::string& name)
{
    const fs::path folder = KxTest::workDir() / "translations" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

/// A scratch folder holding the named fixture files ("lng/de.lng", "broken/unclosed.lng").
inline fs::path folderWith(const std::string& name, const std::vector<std::string>& files)
{
    const fs::path folder = freshFolder(name);
    for (const std::string& file : files)
        fs::copy_file(fixtures() / file, folder / fs::path(file).filename());
    return folder;
}

/// prefix followed by the number in decimal ("S12").
inline std::string numbered(const char* prefix, int number)
{
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

inline void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CountingHandler : public Translation::TranslationEventHandler
{
public:
    void translationsLoaded() override { ++FLoaded; }
    void languageChanged() override { ++FChanged; }
    int FLoaded = 0;
    int FChanged = 0;
};

inline bool logged(const KxLogTest::ScopedCapture& capture, const std::string& text)
{
    for (const auto& line : capture.lines())
        if (line->message().find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace KxTranslationTest
