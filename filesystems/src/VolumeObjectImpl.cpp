#include "FileSystems/VolumeObjectImpl.h"

#include "FileSystems/VolumeImpl.h"
#include "FileSystems/VolumeObject.h"
#include "Log/Log.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace FileSystems
{

VolumeObjectImpl::VolumeObjectImpl(VolumeImpl* volume, bool isDirectory)
    : FVolume(volume),
      FHandle(std::make_unique<VolumeObject>(this)),
      FIsDirectory(isDirectory),
      FHasData(!isDirectory)
{
    if (FIsDirectory)
        ++FVolume->FDirectoryCount;
    else
        ++FVolume->FFileCount;
}

VolumeObjectImpl::~VolumeObjectImpl()
{
    // Flatten the subtree first: each object popped here has no children left when it is
    // destroyed, so no destructor recurses.
    std::vector<std::unique_ptr<VolumeObjectImpl>> pending = std::move(FChildren);
    FChildren.clear();
    while (!pending.empty()) {
        std::unique_ptr<VolumeObjectImpl> object = std::move(pending.back());
        pending.pop_back();
        for (auto& child : object->FChildren)
            pending.push_back(std::move(child));
        object->FChildren.clear();
    }
    if (FIsDirectory)
        --FVolume->FDirectoryCount;
    else
        --FVolume->FFileCount;
}

VolumeObjectImpl* VolumeObjectImpl::child(std::size_t index) const
{
    if (index >= FChildren.size())
        throw std::out_of_range("VolumeObjectImpl::child: index out of range");
    return FChildren[index].get();
}

void VolumeObjectImpl::addChild(std::unique_ptr<VolumeObjectImpl> child)
{
    child->FParent = this;
    FChildren.push_back(std::move(child));
}

void VolumeObjectImpl::adoptChildren(VolumeObjectImpl& other)
{
    if (&other == this)
        return;
    FChildren.reserve(FChildren.size() + other.FChildren.size());
    for (auto& child : other.FChildren) {
        child->FParent = this;
        FChildren.push_back(std::move(child));
    }
    other.FChildren.clear();
}

std::unique_ptr<VolumeObjectImpl> VolumeObjectImpl::releaseChild(VolumeObjectImpl* child)
{
    const auto it = std::find_if(FChildren.begin(), FChildren.end(),
                                 [child](const auto& c) { return c.get() == child; });
    if (it == FChildren.end())
        return nullptr;
    std::unique_ptr<VolumeObjectImpl> released = std::move(*it);
    FChildren.erase(it);
    released->FParent = nullptr;
    return released;
}

bool VolumeObjectImpl::hasAncestorOrSelf(const VolumeObjectImpl* candidate,
                                         std::size_t maxDepth) const
{
    const VolumeObjectImpl* object = this;
    for (std::size_t depth = 0; object; ++depth) {
        if (object == candidate || depth > maxDepth)
            return true;
        object = object->FParent;
    }
    return false;
}

void VolumeObjectImpl::describe(Log::ObjectDescriber& describer) const
{
    describer.field("Name", FName);
    describer.field("AlternativeName", FAlternativeName);
    describer.field("Size", FSize);
    describer.field("IsDirectory", FIsDirectory);
    describer.field("Deleted", FDeleted);
    describer.field("Score", FScore);
    describer.field("ContainerLocation", FContainerLocation);
    describer.field("DataLocation", FDataLocation);
    describer.field("DuplicateOfSet", FDuplicateOfSet != nullptr);
}

namespace
{

/// Extents a dump line lists; a longer list shows how many there are in all.
constexpr std::size_t DumpedExtents = 8;
/// Levels a dump line is indented for at most, so a deep tree still gives short lines.
constexpr int32_t DumpedIndentLevels = 32;

/// The one-line form indented two spaces per level, then the object's extents.
std::string dumpLine(const VolumeObjectImpl& object, int32_t level)
{
    std::ostringstream line;
    line << std::string(size_t(std::clamp(level, 0, DumpedIndentLevels)) * 2, ' ') << object;
    const Utils::ExtentSet& extents = object.dataExtents();
    if (!extents.isEmpty()) {
        line << " Extents";
        std::size_t shown = 0;
        for (const Utils::Extent& extent : extents) {
            if (shown++ == DumpedExtents) {
                line << " ... (" << extents.count() << " in all)";
                break;
            }
            line << ' ' << extent;
        }
    }
    return line.str();
}

}  // namespace

void VolumeObjectImpl::debugPrint(int32_t depth) const
{
    if (Log::llDebug < Log::globalThreshold.load(std::memory_order_relaxed))
        return;
    // Pre-order walk with an explicit stack: children in order, each subtree before the next.
    std::vector<std::pair<const VolumeObjectImpl*, int32_t>> stack{{this, depth}};
    while (!stack.empty()) {
        const auto [object, level] = stack.back();
        stack.pop_back();
        // The description also goes into the message: a sink that leaves out the context
        // (standard error) would otherwise write an empty line.
        KX_LOG_LINE_(Log::llDebug).setContext(*object) << dumpLine(*object, level);
        for (auto it = object->FChildren.rbegin(); it != object->FChildren.rend(); ++it)
            stack.emplace_back(it->get(), level + 1);
    }
}

namespace
{

void writeLine(std::ostream& out, const VolumeObjectImpl& object, int nesting)
{
    out << "'" << object.name() << "'";
    if (!object.alternativeName().empty())
        out << "/'" << object.alternativeName() << "'";
    out << " Size " << object.size() << " Type " << (object.isDirectory() ? "D" : "F")
        << " Deleted " << (object.isDeleted() ? "true" : "false") << " Score " << object.score()
        << " ContainerSector " << object.containerLocation() / 512 << " DataSector "
        << object.dataLocation() / 512;
    // A representative is never a duplicate itself; the nesting bound only guards against a
    // scanner that links them otherwise.
    if (object.duplicateOfSet() && nesting < 4) {
        out << " [Duplicate of ";
        writeLine(out, *object.duplicateOfSet(), nesting + 1);
        out << "]";
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const VolumeObjectImpl& object)
{
    writeLine(out, object, 0);
    return out;
}

}  // namespace FileSystems
