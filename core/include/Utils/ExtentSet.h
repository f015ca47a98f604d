#pragma once
// An ordered sequence of extents with their total length (Sum).
//
// Two uses share the class. As a set, built with add() and subtract(), the extents stay
// sorted by begin, non-empty, and neither overlapping nor touching. As a list in file order,
// built with append(), the extents keep the order they were appended in; mapRange() then maps
// offsets within their concatenation. The sequence is a balanced tree (a treap keyed by
// position, with subtree counts and byte sums), so indexing, inserting, removing and finding
// a logical offset all take logarithmic time even with millions of extents.

#include "Utils/Extent.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>

namespace Log
{
class ObjectDescriber;
}

namespace Utils
{

namespace Detail
{
struct ExtentNode
{
    Extent FExtent;
    ExtentNode* FLeft = nullptr;
    ExtentNode* FRight = nullptr;
    ExtentNode* FParent = nullptr;
    std::size_t FCount = 1;  // nodes in this subtree
    uint64_t FBytes = 0;     // sum of the extents' sizes in this subtree
    uint32_t FPriority = 0;
};
}  // namespace Detail

class ExtentSet
{
public:
    /// Iterates the extents in their stored order.
    class const_iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Extent;
        using difference_type = std::ptrdiff_t;
        using pointer = const Extent*;
        using reference = const Extent&;

        const_iterator() = default;
        reference operator*() const { return FNode->FExtent; }
        pointer operator->() const { return &FNode->FExtent; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        const_iterator& operator--();
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --*this;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.FNode == b.FNode; }

    private:
        friend class ExtentSet;
        const_iterator(const ExtentSet* set, const Detail::ExtentNode* node) : FSet(set), FNode(node) {}
        const ExtentSet* FSet = nullptr;
        const Detail::ExtentNode* FNode = nullptr;
    };
    using iterator = const_iterator;
    using value_type = Extent;
    using size_type = std::size_t;

    ExtentSet() = default;
    ExtentSet(const ExtentSet& other);
    ExtentSet(ExtentSet&& other) noexcept;
    ExtentSet& operator=(const ExtentSet& other);
    ExtentSet& operator=(ExtentSet&& other) noexcept;
    ~ExtentSet();

    /// Total length: the sum of the sizes of the stored extents.
    uint64_t sum() const;
    std::size_t count() const;
    bool isEmpty() const { return count() == 0; }
    /// Begin of the first and end of the last stored extent; 0 for an empty set.
    uint64_t beginPos() const;
    uint64_t endPos() const;
    /// Indexed access; valid below count() only.
    const Extent& operator[](std::size_t index) const;
    const Extent& front() const { return (*this)[0]; }
    const Extent& back() const { return (*this)[count() - 1]; }
    const_iterator begin() const;
    const_iterator end() const { return const_iterator(this, nullptr); }
    void clear();

    // --- Sorted-set operations ------------------------------------------------------------

    /// Merges a non-empty extent into the sorted set (uniting it with every stored extent it
    /// overlaps or touches). An empty extent is ignored.
    void add(const Extent& extent);
    void add(uint64_t begin, uint64_t end) { add(Extent(begin, end)); }
    /// Adds each extent of a run; into an empty set they are appended as they are.
    template <class Iterator>
    void addRange(Iterator first, Iterator last)
    {
        const bool wasEmpty = isEmpty();
        for (; first != last; ++first)
        {
            if (wasEmpty)
                appendUnmerged(*first);
            else
                add(*first);
        }
    }
    /// True when one stored extent holds the whole extent.
    bool contains(const Extent& extent) const;
    /// Index of the stored extent that holds or touches the offset, else of the first extent
    /// after it; count() when there is none.
    std::size_t indexOf(uint64_t offset) const;
    /// Removes the bytes of cut from the set: from the extent at index on, extents that end at
    /// or before the cut are passed over, then every extent that overlaps the cut is trimmed,
    /// split or dropped, until the first one that does not.
    void subtractAt(std::size_t index, const Extent& cut);
    /// Removes every extent of a run (each cut is looked up on its own, so the run need not
    /// be sorted).
    template <class Iterator>
    void subtract(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
        {
            const Extent cut(*first);
            if (!cut.isEmpty())
                subtractFrom(locate(cut.begin()), cut);
        }
    }
    void subtract(const ExtentSet& cuts) { subtract(cuts.begin(), cuts.end()); }
    /// output becomes this set minus the other's extents; this set is unchanged.
    void difference(const ExtentSet& other, ExtentSet& output) const;
    /// Joins extents of which one begins exactly where the one before it (in stored order)
    /// ends; an overlapping or earlier extent starts a new run.
    void mergeTouching();

    // --- List operations (file order) -----------------------------------------------------

    /// Appends at the end; an extent that begins where the last one ends is joined to it. An
    /// empty extent is ignored.
    void append(const Extent& extent);
    void append(uint64_t begin, uint64_t end) { append(Extent(begin, end)); }
    /// Appends each extent at the end without joining.
    template <class Iterator>
    void appendRange(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
            appendUnmerged(*first);
    }
    void appendAll(const ExtentSet& other) { appendRange(other.begin(), other.end()); }
    /// Adds delta to both sides of every non-empty extent; Sum is unchanged.
    void shift(uint64_t delta);

    /// Maps the logical range [b, e) of the concatenated extents to the extents holding those
    /// bytes, in stored order, into output. False, with output untouched, when b is not below
    /// sum(). When the range runs past the end, output holds only the part that exists and
    /// the result is still true: callers compare output.sum() with the size they asked for.
    [[nodiscard]] bool mapRange(const Extent& logical, ExtentSet& output) const;

    /// Size (count), Sum, BeginPos, EndPos and the extents, in hexadecimal.
    void describe(Log::ObjectDescriber& describer) const;

    friend bool operator==(const ExtentSet& a, const ExtentSet& b);

private:
    using Node = Detail::ExtentNode;

    void appendUnmerged(const Extent& extent);
    /// Removes cut from the node on (see subtractAt).
    void subtractFrom(Node* node, const Extent& cut);
    /// The extent that holds or touches the offset, else the first one after it; null when
    /// there is none.
    Node* locate(uint64_t offset) const;
    Node* nodeAt(std::size_t index) const;
    std::size_t rankOf(const Node* node) const;
    Node* makeNode(const Extent& extent);
    /// Inserts before position (null: at the end) and answers the new node.
    Node* insertBefore(Node* position, const Extent& extent);
    void eraseNode(Node* node);
    void setExtent(Node* node, const Extent& extent);
    void rotateUp(Node* node);
    static void adjustUpwards(Node* node, std::size_t countDelta, uint64_t bytesDelta);

    Node* FRoot = nullptr;
    uint64_t FRandom = 0x9e3779b97f4a7c15ULL;
};

/// "ExtentSet[" + the extents separated by ", " + "]".
std::ostream& operator<<(std::ostream& out, const ExtentSet& set);

}  // namespace Utils
