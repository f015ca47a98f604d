#pragma once
// An unbounded multi-producer, multi-consumer FIFO queue without locks: the non-blocking queue
// of Michael and Scott with a dummy node and a free list of recycled nodes, so that after a
// warm-up pushing and popping allocate nothing.
//
// Links are 64-bit words of a 32-bit node number and a 32-bit modification tag. Nodes live in
// segments that are never freed while the queue lives, so a link always names valid memory and
// a thread that reads a node another thread has just recycled reads something harmless; the
// tag makes every compare-and-swap against a stale link fail. This avoids packing pointers into
// 48 bits, which breaks with 5-level page tables and pointer tagging.
//
// The queue has a node budget: the capacity hint plus the dummy node, raised by addFreeNodes.
// push may go beyond it (and the nodes it adds are recycled like any other); tryPush only takes
// a recycled node or one within the budget, so a producer that uses tryPush alone never has more
// than the budget minus one elements waiting.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace Utils
{

/// Elements are copied in on push and out on pop; they must be trivially copyable and fit a
/// node of one cache line beside its link (at most 56 bytes). The cache queues pointers.
template <typename T>
class LockFreeQueue
{
    static_assert(std::is_trivially_copyable_v<T>, "elements are copied as raw words");
    static_assert(std::is_default_constructible_v<T>, "pop needs an element to copy into");

public:
    /// Reserves room for the capacity hint plus the dummy node without further allocation; that
    /// many nodes are the initial budget of tryPush.
    explicit LockFreeQueue(uint32_t capacityHint = 128);
    /// Drops the elements still queued and frees every node. No other thread may still use
    /// the queue.
    ~LockFreeQueue();

    LockFreeQueue(const LockFreeQueue&) = delete;
    LockFreeQueue& operator=(const LockFreeQueue&) = delete;

    /// Appends a copy of the element. Always true; throws std::bad_alloc when a node cannot be
    /// allocated, leaving the queue unchanged.
    bool push(const T& element);
    /// Appends a copy of the element only with a free node: a recycled one or one still within
    /// the node budget. False, with the queue unchanged, when there is none. Allocates at most
    /// the reserved room of the budget; throws std::bad_alloc only when that fails.
    [[nodiscard]] bool tryPush(const T& element);
    /// Raises the node budget by count nodes and reserves their room now.
    void addFreeNodes(uint32_t count);
    /// Takes the oldest element; false when the queue is empty (the output is then untouched).
    [[nodiscard]] bool pop(T& element);

private:
    static constexpr size_t kNodeSize = 64;
    static constexpr size_t kWordCount = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    static_assert(sizeof(uint64_t) * (1 + kWordCount) <= kNodeSize, "element too large for a node");

    // A link: node number in the low 32 bits (0 = null, node n is the (n-1)-th node of the
    // segments), modification tag in the high 32 bits.
    using Link = uint64_t;
    static constexpr Link makeLink(uint32_t node, uint32_t tag) { return (uint64_t(tag) << 32) | node; }
    static constexpr uint32_t nodeOf(Link link) { return uint32_t(link); }
    static constexpr uint32_t tagOf(Link link) { return uint32_t(link >> 32); }

    struct alignas(kNodeSize) Node
    {
        std::atomic<Link> FNext{0};
        // The element is held as atomic words: a pop may read a node that another thread is
        // refilling at that moment; its compare-and-swap then fails and the value is dropped,
        // but the read itself must not be a data race.
        std::array<std::atomic<uint64_t>, kWordCount> FWords{};
    };

    // Segment k holds FBase << k nodes, so a queue of any length needs few segments and a node
    // number maps to its segment with one bit scan.
    static constexpr size_t kMaxSegments = 33;

    struct alignas(kNodeSize) PaddedLink
    {
        std::atomic<Link> FValue{0};
    };

    unsigned segmentIndex(uint64_t index) const
    {
        unsigned k = unsigned(std::bit_width(index / FBase + 1)) - 1;
        if (k >= kMaxSegments)
            __builtin_unreachable();  // index < 2^32 and FBase >= 1
        return k;
    }
    Node& node(uint32_t number) const;
    Node* segmentFor(uint32_t index);
    /// A recycled node, else a fresh one; with withinBudget set a fresh node only while fewer
    /// than FBudget were handed out, else 0.
    uint32_t takeNode(bool withinBudget = false);
    void link(uint32_t number, const T& element);
    void returnNode(uint32_t number);

    static void storeElement(Node& n, const T& element);
    static T loadElement(const Node& n);

    PaddedLink FHead;
    PaddedLink FTail;
    PaddedLink FFreeTop;
    alignas(kNodeSize) std::atomic<uint64_t> FFreshCount{0};  // nodes ever handed out
    std::atomic<uint64_t> FBudget{0};                         // fresh nodes tryPush may take
    uint32_t FBase;                                           // nodes of segment 0, a power of 2
    std::array<std::atomic<Node*>, kMaxSegments> FSegments{};
};

template <typename T>
LockFreeQueue<T>::LockFreeQueue(uint32_t capacityHint)
{
    uint64_t wanted = std::max<uint64_t>(uint64_t(capacityHint) + 1, 16);
    FBase = uint32_t(std::bit_ceil(std::min<uint64_t>(wanted, uint64_t(1) << 24)));
    FBudget.store(uint64_t(capacityHint) + 1);
    segmentFor(0);  // the reserved nodes; throws std::bad_alloc before anything else exists
    uint32_t dummy = takeNode();
    node(dummy).FNext.store(makeLink(0, 0));
    FHead.FValue.store(makeLink(dummy, 0));
    FTail.FValue.store(makeLink(dummy, 0));
}

template <typename T>
LockFreeQueue<T>::~LockFreeQueue()
{
    // Queued elements are trivially copyable, so dropping them is freeing their nodes; every
    // node, queued, idle or the dummy, lives in one of the segments.
    for (auto& segment : FSegments)
        if (Node* nodes = segment.load(std::memory_order_relaxed))
            ::operator delete[](nodes, std::align_val_t(kNodeSize));
}

template <typename T>
typename LockFreeQueue<T>::Node& LockFreeQueue<T>::node(uint32_t number) const
{
    // number - 1 = FBase * (2^k - 1) + offset, with offset < FBase * 2^k.
    uint64_t index = uint64_t(number) - 1;
    unsigned k = segmentIndex(index);
    uint64_t offset = index - uint64_t(FBase) * ((uint64_t(1) << k) - 1);
    return FSegments[k].load(std::memory_order_acquire)[offset];
}

template <typename T>
typename LockFreeQueue<T>::Node* LockFreeQueue<T>::segmentFor(uint32_t index)
{
    unsigned k = segmentIndex(index);
    Node* nodes = FSegments[k].load(std::memory_order_acquire);
    if (nodes)
        return nodes;
    size_t count = size_t(FBase) << k;
    auto* fresh = static_cast<Node*>(::operator new[](count * sizeof(Node), std::align_val_t(kNodeSize)));
    for (size_t i = 0; i < count; ++i)
        new (&fresh[i]) Node();
    if (FSegments[k].compare_exchange_strong(nodes, fresh, std::memory_order_acq_rel))
        return fresh;
    ::operator delete[](fresh, std::align_val_t(kNodeSize));  // another thread was first
    return nodes;
}

template <typename T>
uint32_t LockFreeQueue<T>::takeNode(bool withinBudget)
{
    Link top = FFreeTop.FValue.load();
    while (nodeOf(top) != 0) {
        Link next = node(nodeOf(top)).FNext.load();
        if (FFreeTop.FValue.compare_exchange_weak(top, makeLink(nodeOf(next), tagOf(top) + 1)))
            return nodeOf(top);
    }
    uint64_t index = FFreshCount.load();
    if (withinBudget) {
        do {
            if (index >= FBudget.load())
                return 0;
        } while (!FFreshCount.compare_exchange_weak(index, index + 1));
    } else {
        index = FFreshCount.fetch_add(1);
    }
    if (index >= UINT32_MAX)
        throw std::bad_alloc();  // node numbers are 32-bit
    segmentFor(uint32_t(index));
    return uint32_t(index) + 1;
}

template <typename T>
void LockFreeQueue<T>::addFreeNodes(uint32_t count)
{
    uint64_t budget = FBudget.fetch_add(count) + count;
    // Reserve every segment the budget reaches, so that tryPush finds the room there.
    for (uint64_t index = 0; index < budget && index < UINT32_MAX;
         index = uint64_t(FBase) * ((uint64_t(2) << segmentIndex(index)) - 1))
        segmentFor(uint32_t(index));
}

template <typename T>
void LockFreeQueue<T>::returnNode(uint32_t number)
{
    Node& n = node(number);
    Link top = FFreeTop.FValue.load();
    for (;;) {
        n.FNext.store(makeLink(nodeOf(top), tagOf(n.FNext.load())));
        if (FFreeTop.FValue.compare_exchange_weak(top, makeLink(number, tagOf(top))))
            return;
    }
}

template <typename T>
void LockFreeQueue<T>::storeElement(Node& n, const T& element)
{
    uint64_t words[kWordCount] = {};
    std::memcpy(words, &element, sizeof(T));
    for (size_t i = 0; i < kWordCount; ++i)
        n.FWords[i].store(words[i], std::memory_order_relaxed);
}

template <typename T>
T LockFreeQueue<T>::loadElement(const Node& n)
{
    uint64_t words[kWordCount];
    for (size_t i = 0; i < kWordCount; ++i)
        words[i] = n.FWords[i].load(std::memory_order_relaxed);
    T element;
    std::memcpy(&element, words, sizeof(T));
    return element;
}

template <typename T>
bool LockFreeQueue<T>::push(const T& element)
{
    link(takeNode(), element);
    return true;
}

template <typename T>
bool LockFreeQueue<T>::tryPush(const T& element)
{
    uint32_t number = takeNode(true);
    if (number == 0)
        return false;
    link(number, element);
    return true;
}

template <typename T>
void LockFreeQueue<T>::link(uint32_t number, const T& element)
{
    Node& fresh = node(number);
    storeElement(fresh, element);
    fresh.FNext.store(makeLink(0, tagOf(fresh.FNext.load()) + 1));
    // The sequentially consistent compare-and-swap that links the node below publishes the
    // element words written above.
    for (;;) {
        Link tail = FTail.FValue.load();
        Link next = node(nodeOf(tail)).FNext.load();
        if (tail != FTail.FValue.load())
            continue;
        if (nodeOf(next) == 0) {
            if (node(nodeOf(tail)).FNext.compare_exchange_strong(next, makeLink(number, tagOf(next) + 1))) {
                FTail.FValue.compare_exchange_strong(tail, makeLink(number, tagOf(tail) + 1));
                return;
            }
        } else {
            FTail.FValue.compare_exchange_strong(tail, makeLink(nodeOf(next), tagOf(tail) + 1));
        }
    }
}

template <typename T>
bool LockFreeQueue<T>::pop(T& element)
{
    for (;;) {
        Link head = FHead.FValue.load();
        Link tail = FTail.FValue.load();
        Link next = node(nodeOf(head)).FNext.load();
        if (head != FHead.FValue.load())
            continue;
        if (nodeOf(head) == nodeOf(tail)) {
            if (nodeOf(next) == 0)
                return false;
            FTail.FValue.compare_exchange_strong(tail, makeLink(nodeOf(next), tagOf(tail) + 1));
            continue;
        }
        if (nodeOf(next) == 0)
            continue;
        T value = loadElement(node(nodeOf(next)));
        if (FHead.FValue.compare_exchange_strong(head, makeLink(nodeOf(next), tagOf(head) + 1))) {
            returnNode(nodeOf(head));
            element = value;
            return true;
        }
    }
}

}  // namespace Utils
