// Volumes and their objects: ownership and counts, fronts, deep trees, text forms.

#include "FileSystems/Volume.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObject.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/Loggable.h"

#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <vector>

using namespace FileSystems;

namespace
{

// Builds small object trees by hand against a VolumeImpl and checks what the volume and its
// objects report about them. Each object is bound to its volume at construction but belongs to the
// caller until std::move passes it to a parent, the root slot or the detached directories. Each
// test declares its volume first, so objects still held by locals are destroyed while that volume
// exists. Where a test needs an object after handing it over, it keeps a raw pointer taken
// beforehand. The last test reads the dump back through a temporary process-wide log sink.
std::unique_ptr<VolumeObjectImpl> object(VolumeImpl& volume, bool directory, const std::string& name)
{
    auto o = std::make_unique<VolumeObjectImpl>(&volume, directory);
    o->setName(name);
    return o;
}

/// Keeps the messages of the lines logged while it is the process-wide sink.
class MessageCapture : public Log::LogDispatcher
{
public:
    void dispatch(const Log::Loggable& line) override
    {
        // The sink serves the whole process, so lines may arrive from several threads; the lock
        // keeps the push_back calls apart.
        std::lock_guard lock(FMutex);
        FMessages.push_back(line.message());
    }
    void flush() override {}

    // Reading this directly takes no lock, so do it once the capture is no longer the sink.
    std::vector<std::string> FMessages;

private:
    std::mutex FMutex;
};

}  // namespace

TEST(VolumeObject, CountsFollowTheObjectsThatExist)
{
    VolumeImpl volume{FileSystemInfo{}};
    auto root = object(volume, true, "");
    auto sub = object(volume, true, "SUB");
    sub->addChild(object(volume, false, "A.JPG"));
    sub->addChild(object(volume, false, "B.JPG"));
    root->addChild(std::move(sub));
    root->addChild(object(volume, true, "."));
    // Nothing is attached to the volume yet: the root, SUB and "." count from their creation, and
    // "." counts like any other directory.
    EXPECT_EQ(volume.directoryCount(), 3);
    EXPECT_EQ(volume.fileCount(), 2);
    volume.setRootDirectory(std::move(root));
    volume.addDetachedDirectory(object(volume, true, "LOST"));
    volume.addDetachedDirectory(object(volume, false, "NOT A DIRECTORY"));
    EXPECT_EQ(volume.detachedDirectoryCount(), 1u);
    EXPECT_EQ(volume.fileCount(), 2) << "a file offered as detached directory is dropped";
    // Dropping the root destroys its whole tree, 3 directories and 2 files, which leaves only
    // LOST.
    volume.setRootDirectory(nullptr);
    EXPECT_EQ(volume.directoryCount(), 1);
    EXPECT_EQ(volume.fileCount(), 0);
}

TEST(VolumeObject, DeepTreesAreDeletedWithoutRecursion)
{
    // Far deeper than any call stack would survive with one frame per level.
    VolumeImpl volume{FileSystemInfo{}};
    auto top = object(volume, true, "top");
    VolumeObjectImpl* last = top.get();
    for (int i = 0; i < 300000; ++i) {
        auto next = object(volume, true, "d");
        // The move below empties next, so the raw pointer is what carries the chain on to the next
        // level.
        VolumeObjectImpl* raw = next.get();
        last->addChild(std::move(next));
        last = raw;
    }
    // top is 300000 parents up, within the limit, so the walk really reaches it.
    EXPECT_TRUE(last->hasAncestorOrSelf(top.get(), 1000000));
    EXPECT_TRUE(last->hasAncestorOrSelf(top.get(), 10)) << "too deep to tell counts as related";
    // top has no parent, so this walk ends at once, well inside the limit, and can answer false.
    EXPECT_FALSE(top->hasAncestorOrSelf(last, 1000000));
    // The volume now owns the chain and deletes it when the test ends; getting through that
    // without exhausting the stack is the actual check.
    volume.addDetachedDirectory(std::move(top));
    EXPECT_EQ(volume.directoryCount(), 300001);
}

TEST(VolumeObject, AdoptionAndRelease)
{
    VolumeImpl volume{FileSystemInfo{}};
    auto a = object(volume, true, "A");
    auto b = object(volume, true, "B");
    // Adopting from an empty directory must change nothing.
    a->adoptChildren(*b);
    EXPECT_EQ(a->childCount(), 0u);
    b->addChild(object(volume, false, "1"));
    b->addChild(object(volume, false, "2"));
    a->addChild(object(volume, false, "0"));
    // Adopted children go behind the existing ones in their old order: "0" stays at index 0, "1"
    // and "2" land at 1 and 2, and their parent becomes a.
    a->adoptChildren(*b);
    ASSERT_EQ(a->childCount(), 3u);
    EXPECT_EQ(b->childCount(), 0u);
    EXPECT_EQ(a->child(1)->name(), "1");
    EXPECT_EQ(a->child(2)->parent(), a.get());
    EXPECT_THROW(a->child(3), std::out_of_range);
    auto released = a->releaseChild(a->child(0));
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(released->parent(), nullptr);
    // The object has already left a, so a second release finds no such child and returns null.
    EXPECT_EQ(a->releaseChild(released.get()), nullptr);
}

TEST(VolumeObject, FrontsForwardAndStayUnique)
{
    VolumeImpl volume{FileSystemInfo{}};
    EXPECT_EQ(volume.handle()->rootDirectory(), nullptr);
    auto root = object(volume, true, "");
    auto file = object(volume, false, "PHOTO.JPG");
    file->setSize(1234);
    file->setDeleted(true);
    file->dataExtents().append(4096, 8192);
    file->setModificationTime(77);
    // Taken before the move; it stays valid because root, and later the volume, owns the object.
    VolumeObjectImpl* fileImpl = file.get();
    root->addChild(std::move(file));
    volume.setRootDirectory(std::move(root));

    const Volume* front = volume.handle();
    const VolumeObject* rootFront = front->rootDirectory();
    ASSERT_NE(rootFront, nullptr);
    EXPECT_EQ(rootFront->name(), nullptr) << "an empty name is null";
    EXPECT_EQ(rootFront->parent(), nullptr);
    EXPECT_TRUE(rootFront->isDirectory());
    EXPECT_FALSE(rootFront->hasData());
    ASSERT_EQ(rootFront->childCount(), 1u);
    const VolumeObject* f = rootFront->child(0);
    // Fronts are compared by address, so the same object must give the same front however it is
    // reached.
    EXPECT_EQ(f, fileImpl->handle());
    EXPECT_NE(f, rootFront);
    EXPECT_STREQ(f->name(), "PHOTO.JPG");
    EXPECT_EQ(f->alternativeName(), nullptr);
    EXPECT_EQ(f->size(), 1234u);
    EXPECT_TRUE(f->isDeleted());
    EXPECT_TRUE(f->hasData());
    EXPECT_EQ(f->modificationTime(), 77u);
    // Extents are given as begin and end, so 8192 - 4096 = 4096 bytes, independent of the size of
    // 1234.
    EXPECT_EQ(f->dataExtents().sum(), 4096u);
    EXPECT_EQ(f->parent(), rootFront);
    EXPECT_EQ(f->volume(), front);
    EXPECT_EQ(f->duplicateOf(), nullptr);
    EXPECT_THROW(rootFront->child(1), std::out_of_range);
    EXPECT_THROW(front->detachedDirectory(0), std::out_of_range);
    EXPECT_EQ(front->fileCount(), 1);
    EXPECT_EQ(front->directoryCount(), 1);
}

TEST(VolumeObject, OneLineTextForm)
{
    VolumeImpl volume{FileSystemInfo{}};
    auto present = object(volume, true, "Holiday pictures");
    present->setAlternativeName("HOLIDA~1");
    present->setScore(1.0f);
    // Locations are set in bytes and printed in 512-byte sectors: 1024 appears as ContainerSector
    // 2.
    present->setContainerLocation(2 * 512);
    present->setDataLocation(40 * 512);
    auto gone = object(volume, true, "?OLIDA~1");
    gone->setDeleted(true);
    gone->setScore(0.5f);
    gone->setContainerLocation(2 * 512);
    gone->setDataLocation(40 * 512);
    // The text form follows this pointer, so present must still exist when gone is printed.
    gone->setDuplicateOfSet(present.get());
    std::ostringstream out;
    out << *gone;
    EXPECT_EQ(out.str(),
              "'?OLIDA~1' Size 0 Type D Deleted true Score 0.5 ContainerSector 2 DataSector 40 "
              "[Duplicate of 'Holiday pictures'/'HOLIDA~1' Size 0 Type D Deleted false Score 1 "
              "ContainerSector 2 DataSector 40]");
}

TEST(VolumeObject, DumpLinesCarryTheObjectIndentedByDepth)
{
    VolumeImpl volume{FileSystemInfo{}};
    auto root = object(volume, true, "");
    auto dcim = object(volume, true, "DCIM");
    auto photo = object(volume, false, "?MG_0001.JPG");
    photo->setDeleted(true);
    photo->setSize(3000);
    photo->dataExtents().append(1024, 2048);
    photo->dataExtents().append(4096, 6048);
    auto film = object(volume, false, "MVI_0002.MOV");
    // Ten separate pieces exceed the eight that the dump writes out, which brings up the closing
    // total.
    for (uint64_t i = 0; i < 10; ++i)
        film->dataExtents().append(i * 8192, i * 8192 + 512);
    dcim->addChild(std::move(photo));
    dcim->addChild(std::move(film));
    root->addChild(std::move(dcim));
    volume.setRootDirectory(std::move(root));

    const auto capture = std::make_shared<MessageCapture>();
    // Kept so that it can be put back; otherwise later tests would go on logging into this
    // capture.
    const auto previous = Log::globalDispatcher();
    Log::setGlobalDispatcher(capture);
    volume.debugPrint();
    Log::setGlobalDispatcher(previous);

    // Objects are indented two spaces per level, starting at two for the root, and those without
    // extents get no Extents part.
    const std::vector<std::string> expected{
        "      ==== Volume dump begin ====",
        "      Volume root directory:",
        "  '' Size 0 Type D Deleted false Score 0 ContainerSector 0 DataSector 0",
        "    'DCIM' Size 0 Type D Deleted false Score 0 ContainerSector 0 DataSector 0",
        "      '?MG_0001.JPG' Size 3000 Type F Deleted true Score 0 ContainerSector 0 DataSector 0 "
        "Extents \\[1024,2048>(1024) \\[4096,6048>(1952)",
        "      'MVI_0002.MOV' Size 0 Type F Deleted false Score 0 ContainerSector 0 DataSector 0 "
        "Extents \\[0,512>(512) \\[8192,8704>(512) \\[16384,16896>(512) \\[24576,25088>(512) "
        "\\[32768,33280>(512) \\[40960,41472>(512) \\[49152,49664>(512) \\[57344,57856>(512) "
        "... (10 in all)",
        "      ==== Volume dump end ====",
    };
    EXPECT_EQ(capture->FMessages, expected);
}
