#pragma once
// The shared end of the directory-tree fuzz targets: the volume analysis of one file-system
// record over a fuzzed device must end, and the tree it leaves must be acyclic with every
// object owned once. A violation aborts, which libFuzzer reports as a crash.

#include "FileSystems/VolumeAnalyzerImpl.h"
#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObjectImpl.h"
#include "Utils/DataView.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace KxFuzz
{

/// Objects reachable from the volume's roots; aborts on a cycle (more than limit) or on a
/// child whose parent is another object.
inline size_t reachableObjects(const FileSystems::VolumeImpl& volume, size_t limit)
{
    std::vector<const FileSystems::VolumeObjectImpl*> stack;
    if (volume.rootDirectory())
        stack.push_back(volume.rootDirectory());
    for (size_t i = 0; i < volume.detachedDirectoryCount(); ++i)
        stack.push_back(volume.detachedDirectory(i));
    size_t count = 0;
    while (!stack.empty()) {
        if (++count > limit)
            std::abort();
        const auto* object = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < object->childCount(); ++i) {
            if (object->child(i)->parent() != object)
                std::abort();
            stack.push_back(object->child(i));
        }
    }
    return count;
}

/// Runs the volume analysis of info over device with the given options, then checks the tree
/// of the volume it built.
inline void analyzeAndCheckVolume(Utils::DataView& device, const FileSystems::FileSystemInfo& info,
                                  const FileSystems::VolumeAnalyzerOptions& options)
{
    using namespace FileSystems;
    VolumeAnalyzerImpl analyzer(&device);
    for (uint32_t i = 0; i < options.size(); ++i)
        (void)analyzer.setOption(i, options[i]);
    (void)analyzer.addFileSystem(info);
    if (analyzer.start() != ErrorCodes::resOK)
        return;
    // Every step advances the current sector, so the device size bounds the run.
    for (uint64_t steps = 0; analyzer.state() == lasRunning; ++steps) {
        if (steps > device.size() / 512 + 2)
            std::abort();
        (void)analyzer.step();
    }
    if (const VolumeImpl* volume = analyzer.volume(0)) {
        const size_t objects = size_t(volume->directoryCount() + volume->fileCount());
        if (reachableObjects(*volume, objects) != objects)
            std::abort();
    }
}

}  // namespace KxFuzz
