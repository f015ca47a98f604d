#pragma once
// The memory-card images of the file-system tests (FAT12, FAT16, FAT32 with present, deleted and
// fragmented files; payload/ holds the originals), made once per checkout.

#include "KxTest/TestEnv.h"

#include <filesystem>
#include <string>

namespace KxEngineTest
{

/// The folder holding card-fat12.img, card-fat16.img, card-fat32.img and payload/; empty when
/// they could not be made (KX_REQUIRE_CARD_IMAGES says why).
inline const KxTest::GeneratedFixture& cardFixture()
{
    return KxTest::generatedFixture({KxTest::sourceDir() / "filesystems/tests/fixtures/make-card-images.sh", {},
                                     {"mkfs.fat", "mmd", "mcopy", "mdel", "mrd", "python3"}});
}

inline std::filesystem::path cardImages() { return cardFixture().FFolder; }

}  // namespace KxEngineTest

#define KX_REQUIRE_CARD_IMAGES() KX_REQUIRE_FIXTURE(::KxEngineTest::cardFixture())
