/*
 * Stores a list of extents in a binary tree whose in-order sequence is the list order and whose
 * random priorities form a max-heap, which keeps it shallow. Each node also carries the extent
 * count and byte total of its subtree, so totals come from the root and positions are found along
 * one path. add(), subtractFrom() and locate() rely on ascending extents that do not overlap,
 * whereas append() takes them in the order given. A change to the number or size of extents must
 * reach the figures of all ancestors, through adjustUpwards() or update().
 */
#include "Utils/ExtentSet.h"

#include "Log/ObjectDescriber.h"

#include <ostream>
#include <ranges>
#include <utility>
#include <vector>

namespace Utils
{
namespace
{

using Node = Detail::ExtentNode;

std::size_t countOf(const Node* node)
{
    return node ? node->FCount : 0;
}

uint64_t bytesOf(const Node* node)
{
    return node ? node->FBytes : 0;
}

// Recomputes a node's subtree figures and re-links its children to it.
void update(Node* node)
{
    // The children's own figures must already be right, so changes are worked off from the bottom
    // up.
    node->FCount = 1 + countOf(node->FLeft) + countOf(node->FRight);
    node->FBytes = node->FExtent.size() + bytesOf(node->FLeft) + bytesOf(node->FRight);
    if (node->FLeft)
        node->FLeft->FParent = node;
    if (node->FRight)
        node->FRight->FParent = node;
}

// Joins two trees, every node of a before every node of b. Recursion depth is the tree
// height, which stays logarithmic with random priorities.
Node* merge(Node* a, Node* b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    // The root with the higher priority stays on top, which keeps the heap order. Only its inner
    // side is merged further, and update() has to follow because it reads the new child's figures.
    if (a->FPriority > b->FPriority)
    {
        a->FRight = merge(a->FRight, b);
        update(a);
        return a;
    }
    b->FLeft = merge(a, b->FLeft);
    update(b);
    return b;
}

// Recurses into left subtrees only and loops along the right side; the right child is read before
// its owner is deleted.
void destroy(Node* node)
{
    while (node)
    {
        destroy(node->FLeft);
        Node* right = node->FRight;
        delete node;
        node = right;
    }
}

Node* clone(const Node* node)
{
    if (!node)
        return nullptr;
    // The copy starts with the source's priority and child pointers. Both pointers are then
    // replaced by clones, so the new tree has the same shape but shares no node.
    Node* copy = new Node(*node);
    copy->FLeft = clone(node->FLeft);
    copy->FRight = clone(node->FRight);
    copy->FParent = nullptr;
    update(copy);
    return copy;
}

const Node* leftmost(const Node* node)
{
    while (node && node->FLeft)
        node = node->FLeft;
    return node;
}

const Node* rightmost(const Node* node)
{
    while (node && node->FRight)
        node = node->FRight;
    return node;
}

// Without a right subtree, the next node is the first ancestor reached from its left side. From
// the last node the climb ends at the root's null parent, which stands for the end position. The
// node passed in must not be null.
const Node* successor(const Node* node)
{
    if (node->FRight)
        return leftmost(node->FRight);
    while (node->FParent && node->FParent->FRight == node)
        node = node->FParent;
    return node->FParent;
}

const Node* predecessor(const Node* node)
{
    if (node->FLeft)
        return rightmost(node->FLeft);
    while (node->FParent && node->FParent->FLeft == node)
        node = node->FParent;
    return node->FParent;
}

// The root's parent must be null, or the climbs in successor(), predecessor() and rankOf() would
// run past the root.
void setRoot(Node*& root, Node* tree)
{
    root = tree;
    if (root)
        root->FParent = nullptr;
}

}  // namespace

ExtentSet::const_iterator& ExtentSet::const_iterator::operator++()
{
    FNode = successor(FNode);
    return *this;
}

ExtentSet::const_iterator& ExtentSet::const_iterator::operator--()
{
    // A null node is the position after the last extent, so stepping back from it lands on the
    // last one.
    FNode = FNode ? predecessor(FNode) : rightmost(FSet->FRoot);
    return *this;
}

ExtentSet::ExtentSet(const ExtentSet& other) : FRoot(clone(other.FRoot)), FRandom(other.FRandom)
{
}

// The source is left with a null root, that is, as an empty set whose destructor has nothing to
// delete.
ExtentSet::ExtentSet(ExtentSet&& other) noexcept
    : FRoot(std::exchange(other.FRoot, nullptr)), FRandom(other.FRandom)
{
}

ExtentSet& ExtentSet::operator=(const ExtentSet& other)
{
    if (this != &other)
    {
        // Cloning comes before destroying, so an allocation that throws leaves this set's extents
        // in place.
        Node* copy = clone(other.FRoot);
        destroy(FRoot);
        FRoot = copy;
        FRandom = other.FRandom;
    }
    return *this;
}

ExtentSet& ExtentSet::operator=(ExtentSet&& other) noexcept
{
    // Without this test a self-move would delete the very nodes it is about to take over.
    if (this != &other)
    {
        destroy(FRoot);
        FRoot = std::exchange(other.FRoot, nullptr);
        FRandom = other.FRandom;
    }
    return *this;
}

ExtentSet::~ExtentSet()
{
    destroy(FRoot);
}

uint64_t ExtentSet::sum() const
{
    return bytesOf(FRoot);
}

std::size_t ExtentSet::count() const
{
    return countOf(FRoot);
}

// This is the begin of the first extent in list order, which is the lowest offset only while the
// list ascends. An empty set gives 0.
uint64_t ExtentSet::beginPos() const
{
    return FRoot ? leftmost(FRoot)->FExtent.begin() : 0;
}

uint64_t ExtentSet::endPos() const
{
    return FRoot ? rightmost(FRoot)->FExtent.end() : 0;
}

// The index must be below count(): nodeAt() returns null beyond that, and the result is
// dereferenced.
const Extent& ExtentSet::operator[](std::size_t index) const
{
    return nodeAt(index)->FExtent;
}

ExtentSet::const_iterator ExtentSet::begin() const
{
    return const_iterator(this, leftmost(FRoot));
}

void ExtentSet::clear()
{
    destroy(FRoot);
    FRoot = nullptr;
}

ExtentSet::Node* ExtentSet::makeNode(const Extent& extent)
{
    // xorshift64: priorities only need to be spread, not unpredictable.
    FRandom ^= FRandom << 13;
    // These steps map a zero state to zero again, so FRandom has to start with a nonzero value.
    FRandom ^= FRandom >> 7;
    FRandom ^= FRandom << 17;
    Node* node = new Node;
    node->FExtent = extent;
    node->FPriority = static_cast<uint32_t>(FRandom >> 32);
    update(node);
    return node;
}

ExtentSet::Node* ExtentSet::nodeAt(std::size_t index) const
{
    Node* node = FRoot;
    while (node)
    {
        const std::size_t left = countOf(node->FLeft);
        if (index < left)
            node = node->FLeft;
        else if (index == left)
            return node;
        else
        {
            // Skips the left subtree and this node: with 3 nodes on the left, index 5 becomes
            // index 1 in the right subtree.
            index -= left + 1;
            node = node->FRight;
        }
    }
    return nullptr;
}

// Counts the nodes in front of this one. A node with 2 nodes on its left that is the right child
// of a parent with 3 on its left has rank 2 + 3 + 1 = 6. Null gives count(), the index past the
// end.
std::size_t ExtentSet::rankOf(const Node* node) const
{
    if (!node)
        return count();
    std::size_t rank = countOf(node->FLeft);
    for (; node->FParent; node = node->FParent)
        if (node->FParent->FRight == node)
            rank += countOf(node->FParent->FLeft) + 1;
    return rank;
}

// With [0, 10) and [20, 30) stored, offsets 5 and 10 both give the first extent, 15 gives the
// second, which is also where a new extent would go in front, and 35 gives null.
ExtentSet::Node* ExtentSet::locate(uint64_t offset) const
{
    // The first extent not ordered before [offset, offset + 1): the first one that begins at
    // or after the offset (stored extents are never empty). Only the nodes on the search
    // path are read, which keeps a lookup in a large set cheap.
    const Extent key(offset, offset + 1);
    Node* found = nullptr;
    Node* node = FRoot;
    while (node)
    {
        if (node->FExtent < key)
            node = node->FRight;
        else
        {
            found = node;
            node = node->FLeft;
        }
    }
    // An extent that begins exactly at the offset wins over a separately stored neighbour that
    // ends there.
    if (found && found->FExtent.begin() == offset)
        return found;
    // The extent before holds the offset or ends right at it.
    Node* previous = const_cast<Node*>(found ? predecessor(found) : rightmost(FRoot));
    if (previous && previous->FExtent.end() >= offset)
        return previous;
    return found;
}

// Adds the deltas (two's complement for decreases) to a node and all its ancestors.
void ExtentSet::adjustUpwards(Node* node, std::size_t countDelta, uint64_t bytesDelta)
{
    for (; node; node = node->FParent)
    {
        node->FCount += countDelta;
        node->FBytes += bytesDelta;
    }
}

void ExtentSet::setExtent(Node* node, const Extent& extent)
{
    // The difference may wrap around: shrinking from 10 to 4 bytes gives 2^64 - 6, and adding that
    // to each total takes 6 away.
    const uint64_t delta = extent.size() - node->FExtent.size();
    node->FExtent = extent;
    adjustUpwards(node, 0, delta);
}

// Swaps the node with its parent without changing the in-order sequence; the inner child changes
// sides. The node must have a parent.
void ExtentSet::rotateUp(Node* node)
{
    Node* parent = node->FParent;
    Node* grandparent = parent->FParent;
    if (parent->FLeft == node)
    {
        parent->FLeft = node->FRight;
        node->FRight = parent;
    }
    else
    {
        parent->FRight = node->FLeft;
        node->FLeft = parent;
    }
    node->FParent = grandparent;
    if (!grandparent)
        FRoot = node;
    else if (grandparent->FLeft == parent)
        grandparent->FLeft = node;
    else
        grandparent->FRight = node;
    // The former parent is now the child, so its figures are recomputed first. update() also sets
    // the parent links of the nodes that moved.
    update(parent);
    update(node);
}

// A null position means the end of the list. Extents are neither compared nor merged here, so the
// caller answers for the order.
ExtentSet::Node* ExtentSet::insertBefore(Node* position, const Extent& extent)
{
    Node* node = makeNode(extent);
    if (!FRoot)
    {
        setRoot(FRoot, node);
        return node;
    }
    // Attach as a leaf right before the position, then restore the heap order by rotations
    // (a constant number on average).
    Node* parent = nullptr;
    if (!position)
    {
        parent = const_cast<Node*>(rightmost(FRoot));
        parent->FRight = node;
    }
    else if (!position->FLeft)
    {
        parent = position;
        parent->FLeft = node;
    }
    else
    {
        parent = const_cast<Node*>(rightmost(position->FLeft));
        parent->FRight = node;
    }
    node->FParent = parent;
    // The ancestors get their new totals before the rotations, which recompute only the two nodes
    // they swap.
    adjustUpwards(parent, 1, extent.size());
    while (node->FParent && node->FParent->FPriority < node->FPriority)
        rotateUp(node);
    return node;
}

void ExtentSet::eraseNode(Node* node)
{
    Node* parent = node->FParent;
    Node* joined = merge(node->FLeft, node->FRight);
    if (!parent)
        setRoot(FRoot, joined);
    else
    {
        (parent->FLeft == node ? parent->FLeft : parent->FRight) = joined;
        // merge() does not set the parent of the root it returns, so the link upwards is made
        // here.
        if (joined)
            joined->FParent = parent;
        adjustUpwards(parent, static_cast<std::size_t>(-1), uint64_t{0} - node->FExtent.size());
    }
    // Deleted last, because the totals above are reduced by this node's size.
    delete node;
}

void ExtentSet::appendUnmerged(const Extent& extent)
{
    insertBefore(nullptr, extent);
}

// Extends the last extent when the new one starts right at its end: [0, 4) and then [4, 8) gives
// [0, 8). Earlier extents are not looked at, so overlaps with them stay.
void ExtentSet::append(const Extent& extent)
{
    if (extent.isEmpty())
        return;
    if (FRoot)
    {
        Node* last = const_cast<Node*>(rightmost(FRoot));
        if (last->FExtent.end() == extent.begin())
        {
            setExtent(last, Extent(last->FExtent.begin(), extent.end()));
            return;
        }
    }
    appendUnmerged(extent);
}

std::size_t ExtentSet::indexOf(uint64_t offset) const
{
    return rankOf(locate(offset));
}

// Adding [10, 40) to [0, 10), [20, 30) and [40, 50) finds the first extent, since it ends at 10,
// and widens it to [0, 40). The loop then absorbs [20, 30) and the touching [40, 50), which leaves
// only [0, 50).
void ExtentSet::add(const Extent& extent)
{
    if (extent.isEmpty())
        return;
    Node* current = locate(extent.begin());
    if (current && current->FExtent.overlapsOrTouches(extent))
    {
        Extent united = current->FExtent;
        united.unite(extent);
        setExtent(current, united);
    }
    else
        current = insertBefore(current, extent);
    for (;;)
    {
        // The successor is looked up again in each round, since the previous one has been deleted.
        Node* next = const_cast<Node*>(successor(current));
        if (!next || !current->FExtent.overlapsOrTouches(next->FExtent))
            break;
        Extent united = current->FExtent;
        united.unite(next->FExtent);
        // Erasing restructures the tree, but every other node keeps its extent.
        eraseNode(next);
        setExtent(current, united);
    }
}

// One stored extent has to cover the whole range; touching extents kept as separate nodes are not
// combined for the answer.
bool ExtentSet::contains(const Extent& extent) const
{
    const Node* node = locate(extent.begin());
    return node && node->FExtent.begin() <= extent.begin() && node->FExtent.end() >= extent.end();
}

// An index past the end gives a null node, and then nothing is subtracted.
void ExtentSet::subtractAt(std::size_t index, const Extent& cut)
{
    subtractFrom(nodeAt(index), cut);
}

void ExtentSet::subtractFrom(Node* node, const Extent& cut)
{
    // indexOf() may answer the extent that only touches the cut; start at the first one that
    // reaches into it, or its bytes would stay in the set.
    while (node && node->FExtent.end() <= cut.begin())
        node = const_cast<Node*>(successor(node));
    while (node)
    {
        // A copy is needed because setExtent() changes the node while the old bounds are still in
        // use.
        const Extent stored = node->FExtent;
        if (!stored.overlaps(cut))
            break;
        if (cut.begin() <= stored.begin() && cut.end() >= stored.end())
        {
            // The successor has to be found before the node is deleted.
            Node* next = const_cast<Node*>(successor(node));
            eraseNode(node);
            node = next;
            continue;
        }
        if (cut.begin() > stored.begin())
        {
            setExtent(node, Extent(stored.begin(), cut.begin()));
            // The cut lies inside the extent: [0, 30) without [10, 20) keeps [0, 10) in this node
            // and gets [20, 30) as a new node after it. Nothing further on can overlap the cut, so
            // the work ends.
            if (cut.end() < stored.end())
            {
                insertBefore(const_cast<Node*>(successor(node)), Extent(cut.end(), stored.end()));
                return;
            }
        }
        else
            setExtent(node, Extent(cut.end(), stored.end()));
        node = const_cast<Node*>(successor(node));
    }
}

void ExtentSet::difference(const ExtentSet& other, ExtentSet& output) const
{
    output = *this;
    output.subtract(other);
}

void ExtentSet::mergeTouching()
{
    if (count() < 2)
        return;
    // The runs are collected before clear(), which deletes the nodes being iterated. Only
    // neighbours in list order are joined, and iterators from before the call are invalid
    // afterwards.
    std::vector<Extent> runs;
    runs.reserve(count());
    for (const Extent& extent : *this)
    {
        if (!runs.empty() && runs.back().end() == extent.begin())
        {
            Extent& current = runs.back();
            current.assign(std::min(current.begin(), extent.begin()), std::max(current.end(), extent.end()));
        }
        else
            runs.push_back(extent);
    }
    clear();
    for (const Extent& extent : runs)
        appendUnmerged(extent);
}

void ExtentSet::shift(uint64_t delta)
{
    // Every node changes but no subtree figure does.
    std::vector<Node*> pending;
    if (FRoot)
        pending.push_back(FRoot);
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        node->FExtent.shift(delta);
        if (node->FLeft)
            pending.push_back(node->FLeft);
        if (node->FRight)
            pending.push_back(node->FRight);
    }
}

// Treats the extents as one continuous stretch of bytes in list order. With [100, 110) and [200,
// 220), logical [5, 15) maps to [105, 110) and [200, 205). A start at or past sum() gives false,
// while a range that only ends past it is cut short and still gives true.
bool ExtentSet::mapRange(const Extent& logical, ExtentSet& output) const
{
    uint64_t position = logical.begin();
    if (position >= sum())
        return false;
    // Clearing the output would delete the nodes still to be read, so the result is built in a
    // separate set and moved in.
    if (&output == this)
    {
        ExtentSet mapped;
        const bool result = mapRange(logical, mapped);
        output = std::move(mapped);
        return result;
    }
    output.clear();
    const uint64_t wanted = logical.size();

    // Find the extent holding the logical position through the subtree byte sums.
    const Node* node = FRoot;
    uint64_t offset = position;
    while (node)
    {
        // Here offset is relative to the current subtree; once the extent is found, it is relative
        // to that extent's begin.
        const uint64_t left = bytesOf(node->FLeft);
        if (offset < left)
            node = node->FLeft;
        else if (offset < left + node->FExtent.size())
        {
            offset -= left;
            break;
        }
        else
        {
            offset -= left + node->FExtent.size();
            node = node->FRight;
        }
    }

    // Pieces are appended (not added) so that a list in file order keeps its order.
    for (; node && output.sum() < wanted; node = successor(node), offset = 0)
    {
        const Extent& stored = node->FExtent;
        // Only the first piece can start inside an extent, as the loop resets offset to 0
        // afterwards.
        const uint64_t available = stored.size() - offset;
        const uint64_t take = std::min(available, wanted - output.sum());
        output.append(Extent(stored.begin() + offset, stored.begin() + offset + take));
    }
    return true;
}

namespace
{
// A sized range over the stored extents for the describer. std::ranges::subrange would do,
// but clang 14 with libstdc++ 12 rejects it, and the fuzz targets are built with clang.
struct ExtentRange
{
    ExtentSet::const_iterator FBegin;
    ExtentSet::const_iterator FEnd;
    std::size_t FCount;
    ExtentSet::const_iterator begin() const { return FBegin; }
    ExtentSet::const_iterator end() const { return FEnd; }
    std::size_t size() const { return FCount; }
};
}  // namespace

void ExtentSet::describe(Log::ObjectDescriber& describer) const
{
    std::ostream& out = describer.output();
    const auto flags = out.flags();
    out.setf(std::ios_base::hex, std::ios_base::basefield);
    describer.field("Size", count());
    describer.field("Sum", sum());
    describer.field("BeginPos", beginPos());
    describer.field("EndPos", endPos());
    describer.field("FExtents", ExtentRange{begin(), end(), count()});
    out.flags(flags);
}

// Compares the stored lists, not the bytes covered: [0, 4), [4, 8) differs from [0, 8). Equal
// counts also keep the second iterator from passing its end.
bool operator==(const ExtentSet& a, const ExtentSet& b)
{
    if (a.count() != b.count())
        return false;
    auto other = b.begin();
    for (const Extent& extent : a)
    {
        if (!(extent == *other))
            return false;
        ++other;
    }
    return true;
}

// In decimal, two extents print as ExtentSet[[0,10>(10), [20,30>(10)].
std::ostream& operator<<(std::ostream& out, const ExtentSet& set)
{
    out << "ExtentSet[";
    const char* separator = "";
    for (const Extent& extent : set)
    {
        out << separator << extent;
        separator = ", ";
    }
    return out << ']';
}

}  // namespace Utils
