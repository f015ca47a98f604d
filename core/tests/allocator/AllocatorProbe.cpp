// Runs one allocator scenario in a fresh process (the switches are read once per process) and
// prints what it saw as key=value lines for AllocatorTest.cpp.
#include "Memory/Allocator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <string>

namespace
{
// RTLD_NOLOAD yields a handle only when the library is already in the process, so asking never
// loads the tracker. The result serves as a yes-or-no answer, since its reference is dropped
// before the return.
void* tracker()
{
    void* handle = ::dlopen("libHeapwatch.so", RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);  // only drops the reference just taken
    return handle;
}

// Returns null when the tracker is not loaded or lacks the symbol, so callers test the result
// first. The pointer stays callable after the close only while something else keeps the library
// loaded.
template <typename Fn>
Fn trackerFunction(const char* name)
{
    void* handle = ::dlopen("libHeapwatch.so", RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto fn = reinterpret_cast<Fn>(::dlsym(handle, name));
    ::dlclose(handle);
    return fn;
}

struct Counts
{
    unsigned long FAllocs = 0, FDeallocs = 0, FDumps = 0, FPrefixes = 0;
};

// Without the tracker all four counters stay 0, so differences between two snapshots are 0 as
// well.
Counts counts()
{
    Counts c;
    using Fn = void (*)(unsigned long*, unsigned long*, unsigned long*, unsigned long*);
    if (auto fn = trackerFunction<Fn>("heapwatchCounts"))
        fn(&c.FAllocs, &c.FDeallocs, &c.FDumps, &c.FPrefixes);
    return c;
}

void print(const char* key, unsigned long long value) { std::printf("%s=%llu\n", key, value); }
void printHex(const char* key, unsigned long long value) { std::printf("%s=%llx\n", key, value); }

// The value all bytes share, or "mixed".
std::string fillOf(const unsigned char* bytes, size_t size)
{
    // Needs at least one byte, because bytes[0] is read even if the loop does not run. Five bytes
    // of 0xAB give "ab", five zero bytes give "0".
    for (size_t i = 1; i < size; ++i)
        if (bytes[i] != bytes[0])
            return "mixed";
    char text[8];
    std::snprintf(text, sizeof text, "%x", bytes[0]);
    return text;
}

// Reads around a block through an integer address, which the compiler's bounds checks
// cannot follow: the header lies outside what operator new's result points to.
const unsigned char* at(const void* pointer, ptrdiff_t offset)
{
    return reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(pointer) + offset);
}

uint32_t wordAt(const unsigned char* at)
{
    // Copied bytewise because the address may be unaligned: the word behind a five-byte block
    // starts at p + 5.
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The optimiser must not see through the sizes of the requests below.
volatile size_t gFive = 5;
volatile size_t gHuge = size_t(1) << 46;

void layout()
{
    auto* p = static_cast<unsigned char*>(Memory::allocate(gFive));
    print("align", reinterpret_cast<uintptr_t>(p) % 16);
    uint64_t size;
    std::memcpy(&size, at(p, -8), sizeof size);
    print("size", size);
    const uint32_t front = wordAt(at(p, -16));
    printHex("front", front);
    // The word behind the block is read only once the front guard has matched; otherwise those
    // bytes need not belong to the block, and the "back" key is left out.
    if (front == Memory::kFrontGuard)
        printHex("back", wordAt(at(p, 5)));
    std::printf("fresh=%s\n", fillOf(p, 5).c_str());
    Memory::release(p);

    auto* q = static_cast<unsigned char*>(::operator new(gFive));
    printHex("newfront", wordAt(at(q, -16)));
    ::operator delete(q);
    print("tracker", tracker() != nullptr);
}

void freedFill()
{
    using Watch = void (*)(const void*, size_t);
    using Fill = int (*)();
    auto watch = trackerFunction<Watch>("heapwatchWatch");
    auto fill = trackerFunction<Fill>("heapwatchWatchedFill");
    if (!watch || !fill) {
        std::printf("freed=no-tracker\n");
        return;
    }
    auto* p = static_cast<unsigned char*>(Memory::allocate(16));
    std::printf("fresh=%s\n", fillOf(p, 16).c_str());
    // Must come before the release: the tracker samples the bytes while it is told of the
    // deallocation, as reading p afterwards would touch freed memory.
    watch(p, 16);
    Memory::release(p);
    // A fill of -1 (no matching deallocation seen) prints as ffffffff, and -2 (bytes differ) as
    // fffffffe.
    printHex("freed", static_cast<unsigned>(fill()));
}

void damage(bool front)
{
    auto* p = static_cast<unsigned char*>(Memory::allocate(gFive));
    // XOR with 0xFF changes the byte whatever it holds, and a second XOR restores it: 0x5A becomes
    // 0xA5, then 0x5A again. With front set, both ends are damaged at once.
    p[5] ^= 0xFF;
    if (front)
        p[-16] ^= 0xFF;
    try {
        Memory::release(p);
        std::printf("caught=none\n");
    } catch (const char* what) {
        std::printf("caught=%s\n", what);
    }
    // Release changed nothing: with the guards repaired the block goes back normally.
    p[5] ^= 0xFF;
    if (front)
        p[-16] ^= 0xFF;
    // This release stands outside the try block, so a throw here would end the process before
    // "released" is printed.
    Memory::release(p);
    print("released", 1);
}

void overrunUnguarded()
{
    auto* p = static_cast<unsigned char*>(Memory::allocate(gFive));
    // Inside the heap's own rounding of a 21-byte request; only run without AddressSanitizer.
    static_cast<volatile unsigned char*>(p)[5] = 0xAB;
    Memory::release(p);
    print("released", 1);
}

void deleteOverrun()
{
    void* p = ::operator new[](gFive);
    static_cast<volatile unsigned char*>(p)[5] = 0;
    // Output still buffered would be lost if the delete aborted the process. "survived" appears
    // only when the delete returns.
    std::fflush(stdout);
    ::operator delete[](p);
    print("survived", 1);
}

void zero()
{
    const Counts before = counts();
    print("allocate0", Memory::allocate(0) != nullptr);
    Memory::release(nullptr);
    ::operator delete(static_cast<void*>(nullptr));
    const Counts after = counts();
    // Sums both kinds of call, so a single report for either the zero-size request or the null
    // releases shows up.
    print("zerocalls", (after.FAllocs - before.FAllocs) + (after.FDeallocs - before.FDeallocs));

    void* a = ::operator new(0);
    void* b = ::operator new(0);
    void* c = ::operator new[](0, std::nothrow);
    // The blocks are compared while all are still allocated, since a freed address could be handed
    // out again.
    print("new0unique", a && b && c && a != b && b != c);
    ::operator delete(a);
    ::operator delete(b);
    ::operator delete[](c);
}

void exhaust()
{
    const Counts before = counts();
    print("huge", Memory::allocate(gHuge) != nullptr);
    // Adding a 16-byte header to this size would wrap round to 12.
    print("overflowing", Memory::allocate(SIZE_MAX - 3) != nullptr);
    print("dumps", counts().FDumps - before.FDumps);
    try {
        void* p = ::operator new(gHuge);
        ::operator delete(p);
        std::printf("new=allocated\n");
    } catch (const std::bad_alloc& error) {
        std::printf("new=%s\n", error.what());
    }
    print("nothrow", ::operator new(gHuge, std::nothrow) != nullptr);
    // Counted from the same snapshot as "dumps", so it includes those: 2 followed by 4 would mean
    // two more dumps.
    print("dumps2", counts().FDumps - before.FDumps);
}

void prefix()
{
    using Prefix = const char* (*)();
    auto fn = trackerFunction<Prefix>("heapwatchPrefix");
    std::printf("prefix=%s\n", fn ? fn() : "");
    print("prefixes", counts().FPrefixes);
    // The tracker's dumpReport writes straight to the descriptor, past stdio's buffer, so its line
    // can come out ahead of the prefix lines printed above.
    Memory::dumpReport();
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv)
{
    // Programs allocate long before main; this probe may not have, so it does now.
    void* volatile first = ::operator new(1);
    ::operator delete(first);
    // A missing argument gives an empty command, which matches no scenario and ends with status 2.
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "layout")
        layout();
    else if (command == "freed-fill")
        freedFill();
    else if (command == "damage-back")
        damage(false);
    else if (command == "damage-front")
        damage(true);
    else if (command == "overrun-unguarded")
        overrunUnguarded();
    else if (command == "delete-overrun")
        deleteOverrun();
    else if (command == "zero")
        zero();
    else if (command == "exhaust")
        exhaust();
    else if (command == "prefix")
        prefix();
    else
        return 2;
    // Flushed here so that these lines precede the one the tracker writes directly when it is
    // unloaded.
    std::fflush(stdout);
    return 0;
}
