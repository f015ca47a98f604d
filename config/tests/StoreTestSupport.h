/*
 * Gives a store test its own scratch folder and turns a group tree into plain text, so that a
 * whole tree can be compared with one string. Before the test body runs, the fixture points HOME
 * and XDG_CONFIG_HOME into that folder and sets aside the process-wide delegated user, which
 * TearDown puts back. The two environment overrides are optional members: they begin in SetUp,
 * once the folder's path is known, and last until the fixture object is destroyed, after TearDown.
 */
#pragma once
// Helpers of the store tests: a scratch folder per test, file contents, tree comparison.

#include "Configuration/Group.h"
#include "Platform/DelegatedUser.h"

#include "KxTest/ScopedEnv.h"
#include "KxTest/TestEnv.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace StoreTest
{

namespace fs = std::filesystem;

inline std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const fs::path& path, const std::string& content)
{
    // Creates the parents first, because an output stream does not make missing folders and would
    // write nothing.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

/// A fresh folder per test that serves as $XDG_CONFIG_HOME and $HOME; no delegated user.
class StoreFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FFolder = KxTest::workDir() / (std::string(info->test_suite_name()) + "-" + info->name());
        // An aborted run skips TearDown, so its files may still be here.
        fs::remove_all(FFolder);
        fs::create_directories(FFolder / "home");
        FSavedUser = Platform::delegatedUser();
        Platform::setDelegatedUser(std::nullopt);
        FConfig.emplace("XDG_CONFIG_HOME", (FFolder / "config").string());
        FHome.emplace("HOME", (FFolder / "home").string());
    }
    void TearDown() override
    {
        Platform::setDelegatedUser(FSavedUser);
        fs::remove_all(FFolder);
    }

    fs::path FFolder;
    std::optional<Platform::DelegatedUser> FSavedUser;
    std::optional<KxEnvTest::ScopedEnv> FConfig;
    std::optional<KxEnvTest::ScopedEnv> FHome;
};

/// A line per group and value, in tree order: "/A/B" and "/A/B:name=I:7" (S: text, F: bits).
inline std::string listing(const Configuration::Group& group, const std::string& path = "")
{
    std::ostringstream out;
    out << (path.empty() ? "/" : path) << "\n";
    for (const auto& value : group.getValues()) {
        out << (path.empty() ? "/" : path) << ":" << value->getName() << "=";
        switch (value->getType()) {
        case Configuration::vtInteger: out << "I:" << value->asInt(); break;
        case Configuration::vtString: out << "S:" << value->asString(); break;
        // The bit pattern makes the comparison exact: 0.1f prints as 3dcccccd. std::dec then
        // returns the stream to decimal.
        case Configuration::vtFloat: out << "F:" << std::hex << std::bit_cast<uint32_t>(value->asFloat()) << std::dec; break;
        case Configuration::vtNone: out << "none"; break;
        }
        out << "\n";
    }
    // The root passes on "" rather than "/", so a child A becomes "/A" and not "//A".
    for (const auto& child : group.getGroups())
        out << listing(*child, path + "/" + child->getName());
    return out.str();
}

}  // namespace StoreTest
