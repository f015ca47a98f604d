#include "DeviceTrees.h"

#include "KxTest/TestEnv.h"

namespace DeviceTrees
{
namespace
{

struct Trees
{
    std::filesystem::path FFolder;
    std::string FFailure;

    Trees()
    {
        if (!KxTest::haveTool("mkfs.fat") || !KxTest::haveTool("python3")) {
            FFailure = "mkfs.fat or python3 is not installed";
            return;
        }
        const std::filesystem::path out = KxTest::workDir() / "device-trees";
        const std::string script = (KxTest::testSourceDir() / "fixtures/make-device-trees.py").string();
        const KxTest::CommandResult result = KxTest::runCommand(
            "python3 " + KxTest::shellQuote(script) + " " + KxTest::shellQuote(out.string()));
        if (result.FExitCode != 0) {
            FFailure = result.FOutput;
            return;
        }
        FFolder = out;
    }
};

const Trees& trees()
{
    static const Trees instance;
    return instance;
}

}  // namespace

std::filesystem::path folder()
{
    return trees().FFolder;
}

const std::string& failure()
{
    return trees().FFailure;
}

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
