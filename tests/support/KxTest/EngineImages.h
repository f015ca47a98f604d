#pragma once
// The images of tests/fixtures/make-engine-images.sh (FAT32, exFAT, MBR and raw cards with
// present, deleted and fragmented files; payload/ keeps the originals), which the engine's,
// the scan pipeline's and the controller's end-to-end tests share.

#include "KxTest/TestEnv.h"

namespace KxTest
{

inline const GeneratedFixture& engineImages()
{
    return generatedFixture({sourceDir() / "tests/fixtures/make-engine-images.sh", {},
                             {"mkfs.fat", "mkfs.exfat", "mcopy", "sfdisk", "convert"}});
}

}  // namespace KxTest
