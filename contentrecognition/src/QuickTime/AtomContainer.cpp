/*
 * Holds the child atoms of a node and looks them up directly or through their subtrees.
 * insertChildAtom keeps the list sorted by position in the parent and refuses overlaps, and
 * childInserted is called only after a child has really been added. Both firstChildAfter, which
 * picks the place for an insert, and childrenEnd, which looks at the last child alone, depend on
 * that order. A child's parentBegin must therefore be set before the insert and not be moved past
 * its neighbours later.
 */
#include "ContentRecognition/QuickTime/AtomContainer.h"

#include "ContentRecognition/QuickTime/AtomInformation.h"
#include "Log/Log.h"
#include "Log/ObjectDescriber.h"
#include "Utils/Saturate.h"

#include <algorithm>

namespace ContentRecognition::QuickTime
{

namespace
{

uint64_t endOf(const AtomInformation& atom)
{
    const FileLayoutSection& s = atom.section();
    return s.parentBegin() == FileLayoutSection::Unknown ? FileLayoutSection::Unknown
                                       : Utils::saturatingAdd(s.parentBegin(), s.logicalLength());
}
}  // namespace

AtomContainer::~AtomContainer() = default;

void AtomContainer::describe(Log::ObjectDescriber& describer) const
{
    describer.field("FChildren", FChildren);
}

void AtomContainer::insertChildAtom(const std::shared_ptr<AtomInformation>& child)
{
    const uint64_t newBegin = child->section().parentBegin();
    if (newBegin == FileLayoutSection::Unknown)
        return;
    const uint64_t newEnd = endOf(*child);
    // In a sorted list without overlaps, the direct predecessor is the only earlier child that can
    // reach into the new range, so the check starts there. With children at 0 to 100 and 200 to
    // 300, a new one at 100 to 200 fits, while 150 to 250 is refused because of the second.
    const auto at = firstChildAfter(newBegin);
    auto check = at == FChildren.begin() ? at : std::prev(at);
    for (; check != FChildren.end(); ++check) {
        const AtomInformation& existing = **check;
        if (existing.section().parentBegin() >= newEnd)
            break;
        if (newBegin < endOf(existing)) {
            KX_LOG_THIS(Log::llWarning) << std::hex << "Inserting new atom would overlap. "
                                        << Log::kv("Info", child) << Log::kv("Child", *check);
            return;
        }
    }
    FChildren.insert(at, child);
    childInserted(child);
}

AtomContainer::Children::iterator AtomContainer::findChild(const Predicate& predicate, size_t skip)
{
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
        // The count drops only on a match, so a skip of 0 gives the first match and 1 the second.
        if (predicate(**it) && skip-- == 0)
            return it;
    }
    return FChildren.end();
}

AtomContainer::Children::const_iterator AtomContainer::findChild(const Predicate& predicate,
                                                                 size_t skip) const
{
    for (auto it = FChildren.begin(); it != FChildren.end(); ++it) {
        if (predicate(**it) && skip-- == 0)
            return it;
    }
    return FChildren.end();
}

bool AtomContainer::hasChildOfType(uint32_t identifier) const
{
    return std::any_of(FChildren.begin(), FChildren.end(),
                       [&](const auto& child) { return child->identifier() == identifier; });
}

// Returns null both for no match and for several, so a result is never an arbitrary pick among
// duplicates.
std::shared_ptr<AtomInformation> AtomContainer::findUniqueChild(uint32_t identifier) const
{
    std::shared_ptr<AtomInformation> found;
    for (const auto& child : FChildren) {
        if (child->identifier() != identifier)
            continue;
        if (found)
            return nullptr;
        found = child;
    }
    return found;
}

std::shared_ptr<AtomInformation> AtomContainer::findDescendant(const Predicate& predicate,
                                                               size_t skip) const
{
    return findDescendant(predicate, skip, 0);
}

// Tests a child before its subtree. With a skip of 1, a match below the first child leaves the
// count for the second child at 1.
std::shared_ptr<AtomInformation> AtomContainer::findDescendant(const Predicate& predicate,
                                                               size_t& skip, unsigned depth) const
{
    // Parsed trees are at most MaximumDepth deep; a deeper hand-built one is not searched
    // further.
    if (depth > AtomInformation::MaximumDepth)
        return nullptr;
    for (const auto& child : FChildren) {
        if (predicate(*child)) {
            if (skip == 0)
                return child;
            --skip;
        }
        // The subtree works on a copy: its matches do not count at this level.
        size_t inner = skip;
        if (auto found = child->findDescendant(predicate, inner, depth + 1))
            return found;
    }
    return nullptr;
}

std::shared_ptr<AtomInformation> AtomContainer::lastChild() const
{
    return FChildren.empty() ? nullptr : FChildren.back();
}

uint64_t AtomContainer::childrenEnd() const
{
    return FChildren.empty() ? 0 : endOf(*FChildren.back());
}

AtomContainer::Children::const_iterator AtomContainer::firstChildAtOrAfter(uint64_t offset) const
{
    return std::find_if(FChildren.begin(), FChildren.end(), [&](const auto& child) {
        return child->section().parentBegin() >= offset;
    });
}

// Strictly greater, so a child with an equal begin stays before the insert position and is covered
// by the overlap check.
AtomContainer::Children::const_iterator AtomContainer::firstChildAfter(uint64_t offset) const
{
    return std::find_if(FChildren.begin(), FChildren.end(), [&](const auto& child) {
        return child->section().parentBegin() > offset;
    });
}

}  // namespace ContentRecognition::QuickTime
