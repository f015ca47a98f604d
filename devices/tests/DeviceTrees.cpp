/*
 * Has a Python script make the device trees, with mkfs.fat as the tool it needs, and points the
 * roots of a SystemRoots into the tree a test asks for.
 */
#include "DeviceTrees.h"

#include "KxTest/TestEnv.h"

namespace DeviceTrees
{

const KxTest::GeneratedFixture& fixture()
{
    return KxTest::generatedFixture(
        {KxTest::sourceDir() / "devices/tests/fixtures/make-device-trees.py", {}, {"mkfs.fat"}});
}

std::filesystem::path folder()
{
    return fixture().FFolder;
}

// Only joins paths; a misspelt tree name is not noticed here.
Devices::Linux::SystemRoots roots(const std::string& tree)
{
    const std::filesystem::path base = folder() / tree;
    Devices::Linux::SystemRoots roots;
    roots.FSysfs = (base / "sys").string();
    roots.FUdevData = (base / "udev").string();
    roots.FMountInfo = (base / "mountinfo").string();
    roots.FDeviceNodes = (base / "dev").string();
    roots.FSwaps = (base / "swaps").string();
    return roots;
}

}  // namespace DeviceTrees
