#pragma once
// An ordered set of child atoms: ordered by the children's offsets in their parent
// (FSection's parent begin), never overlapping. The base of an atom (its children) and of the
// logical file (its top-level atoms).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace Log
{
class ObjectDescriber;
}

namespace ContentRecognition::QuickTime
{

class AtomInformation;

class AtomContainer
{
public:
    using Children = std::deque<std::shared_ptr<AtomInformation>>;
    using Predicate = std::function<bool(const AtomInformation&)>;

    AtomContainer() = default;
    AtomContainer(const AtomContainer&) = default;
    AtomContainer& operator=(const AtomContainer&) = default;
    virtual ~AtomContainer();

    /// Children (their descriptions).
    virtual void describe(Log::ObjectDescriber& describer) const;
    virtual void setVerbose(bool verbose) { FVerbose = verbose; }
    /// Called after every insertion; nothing here.
    virtual void childInserted(const std::shared_ptr<AtomInformation>&) {}

    /// Inserts behind every child with the same offset, unless the child's parent offset is
    /// unknown (dropped silently) or it overlaps a present child (refused with a warning).
    /// Touching children are fine.
    void insertChildAtom(const std::shared_ptr<AtomInformation>& child);

    /// The (skip + 1)-th child, in order, for which the predicate holds; end() when none.
    Children::iterator findChild(const Predicate& predicate, size_t skip = 0);
    Children::const_iterator findChild(const Predicate& predicate, size_t skip = 0) const;
    bool hasChildOfType(uint32_t identifier) const;
    /// The child of this type when exactly one has it; null for none or several.
    std::shared_ptr<AtomInformation> findUniqueChild(uint32_t identifier) const;
    /// Depth-first, pre-order search of the subtree; the skip count runs on into a child's
    /// subtree and back out, but matches inside a subtree do not count at the level above.
    std::shared_ptr<AtomInformation> findDescendant(const Predicate& predicate, size_t skip = 0) const;
    std::shared_ptr<AtomInformation> lastChild() const;
    /// The end offset of the last child; 0 without children; all ones when its offset is unknown.
    uint64_t childrenEnd() const;
    /// The first child whose offset is >= (or >) the given one; end() when none.
    Children::const_iterator firstChildAtOrAfter(uint64_t offset) const;
    Children::const_iterator firstChildAfter(uint64_t offset) const;

    const Children& children() const { return FChildren; }
    bool verbose() const { return FVerbose; }

protected:
    Children FChildren;
    bool FVerbose = false;

private:
    std::shared_ptr<AtomInformation> findDescendant(const Predicate& predicate, size_t& skip,
                                                    unsigned depth) const;
};

}  // namespace ContentRecognition::QuickTime
