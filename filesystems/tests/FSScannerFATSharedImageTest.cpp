// The FAT directory-tree scanner over public sample volumes with damage: a directory loop
// (A -> B -> C -> A), a deleted folder, a file whose chain never ends, two files sharing a
// cluster. Each run ends, every object is owned exactly once, and the trees are acyclic.

#include "VolumeTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace FileSystems;
using namespace KxVolumeTest;

namespace
{

/// Objects reachable from the root and the detached directories ("." and ".." included),
/// with an explicit stack and a bound that a cycle would exceed.
size_t reachableObjects(const VolumeImpl& volume, size_t limit)
{
    std::vector<const VolumeObjectImpl*> stack;
    if (volume.rootDirectory())
        stack.push_back(volume.rootDirectory());
    for (size_t i = 0; i < volume.detachedDirectoryCount(); ++i)
        stack.push_back(volume.detachedDirectory(i));
    size_t count = 0;
    while (!stack.empty() && count <= limit) {
        const VolumeObjectImpl* object = stack.back();
        stack.pop_back();
        ++count;
        for (size_t i = 0; i < object->childCount(); ++i) {
            EXPECT_EQ(object->child(i)->parent(), object);
            stack.push_back(object->child(i));
        }
    }
    return count;
}

struct Sample
{
    const char* FName;
    std::vector<std::pair<std::string, bool>> FExpected;  ///< path, deleted
};

class SharedSample : public ::testing::TestWithParam<Sample>
{
};

TEST_P(SharedSample, EndsWithAnAcyclicTree)
{
    const auto image = sharedFATImage(GetParam().FName);
    if (image.empty())
        GTEST_SKIP() << "shared sample " << GetParam().FName << " absent";
    KxSectorTest::ImageView view(image);
    const auto info = fatInfoFromBootSector(view);
    ASSERT_TRUE(info);

    // Root only, the data area as candidates, and the data area with lenient starts.
    const VolumeAnalyzerOptions Modes[] = {{0, 0, 0, 0}, {1, 0, 1, 0}, {1, 0, 1, 1}};
    for (const auto& options : Modes) {
        SCOPED_TRACE(::testing::Message() << "options " << options[0] << options[1] << options[2] << options[3]);
        const auto started = std::chrono::steady_clock::now();
        const auto analyzer = analyze(view, {*info}, options);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        const VolumeImpl* volume = analyzer->volume(0);
        ASSERT_NE(volume, nullptr);
        const size_t objects = size_t(volume->directoryCount() + volume->fileCount());
        EXPECT_EQ(reachableObjects(*volume, objects + 1), objects) << "every object owned once";

        const auto list = listing(*volume, true);
        for (const Listed& l : list) {
            if (!l.FObject->dataExtents().isEmpty()) {
                EXPECT_LE(l.FObject->dataExtents().endPos(), view.size()) << l.FPath;
            }
        }
        std::string listed;
        for (const Listed& l : list)
            listed += "\n  " + l.FPath + (l.FDeleted ? " (deleted)" : "");
        for (const auto& [path, deleted] : GetParam().FExpected) {
            const Listed* l = find(list, path);
            ASSERT_NE(l, nullptr) << path << " not in" << listed;
            EXPECT_EQ(l->FDeleted, deleted) << path << " in" << listed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, SharedSample,
    ::testing::Values(Sample{"directory-loop", {{"A", false}, {"A/B", false}, {"A/B/C", false}, {"A/B/C/A", false}}},
                      Sample{"deleted", {{"deleted", true}, {"deleted/file.txt", true}, {"deleted/.file.txt.swp", true}}},
                      // The 4 GiB size of BigMamma is clipped at the volume's end.
                      Sample{"infinite-file", {{"BigMamma", false}, {".BigMamma.swp", true}, {"?IGMAM~2.SWP", true}}},
                      Sample{"two-file-same-cluster", {{"a.txt", false}, {"b.txt", false}}}),
    [](const auto& info) {
        std::string name = info.param.FName;
        for (char& c : name)
            if (c == '-')
                c = '_';
        return name;
    });

}  // namespace
