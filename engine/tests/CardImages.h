#pragma once
// The memory-card images of the file-system tests (FAT12, FAT16, FAT32 with present, deleted and
// fragmented files; payload/ holds the originals), made once per test program.

#include "KxTest/TestEnv.h"

#include <filesystem>
#include <string>

namespace KxEngineTest
{

/// The folder holding card-fat12.img, card-fat16.img, card-fat32.img and payload/; empty when
/// the tools that make them are missing.
inline std::filesystem::path cardImages()
{
    static const std::filesystem::path folder = [] {
        if (!KxTest::haveTool("mkfs.fat") || !KxTest::haveTool("mcopy"))
            return std::filesystem::path();
        std::filesystem::path out = KxTest::workDir() / "cards";
        std::filesystem::path script = KxTest::sourceDir() / "filesystems/tests/fixtures/make-card-images.sh";
        KxTest::CommandResult made = KxTest::runCommand("bash " + KxTest::shellQuote(script.string()) + " " +
                                                        KxTest::shellQuote(out.string()));
        return made.FExitCode == 0 ? out : std::filesystem::path();
    }();
    return folder;
}

}  // namespace KxEngineTest

#define KX_REQUIRE_CARD_IMAGES()                                                  \
    do {                                                                          \
        if (::KxEngineTest::cardImages().empty())                                 \
            GTEST_SKIP() << "the card images could not be made (mkfs.fat, mtools)"; \
    } while (0)
