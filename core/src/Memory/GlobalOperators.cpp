// The global allocation and release operators of every program that links kx_core. This file
// is built into its own library, linked whole into each executable, so the operators are
// always the program's own and never the C++ library's - whichever object happens to
// allocate first.
//
// Under AddressSanitizer these definitions still win over the sanitizer's (the executable's
// symbols come first), and the blocks they hand out come from the sanitizer's malloc: ASan
// keeps finding overruns past the heap block, use after free and leaks, while the guard words
// catch the short overruns inside it. The sized and no-throw deletes are defined here as well,
// or the sanitizer's versions would free our blocks at the wrong address.
//
// The over-aligned forms (std::align_val_t) are left to the C++ library: they are used in
// pairs that never meet these.

#include "Memory/Allocator.h"

#include "Memory/AllocatorFastPath.h"

#include <new>

namespace
{
class BadAllocation : public std::bad_alloc
{
public:
    const char* what() const noexcept override { return "bad allocation"; }
};

// C++ requires a unique, non-null block even for 0 bytes, while Memory::Detail::allocate(0) answers
// null: such a request takes one byte.
void* allocateOrThrow(std::size_t size)
{
    void* pointer = Memory::Detail::allocate(size == 0 ? 1 : size);
    if (!pointer)
        throw BadAllocation();
    return pointer;
}

void* allocateOrNull(std::size_t size) noexcept
{
    return Memory::Detail::allocate(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateOrNull(size); }

void operator delete(void* pointer) noexcept { Memory::Detail::release(pointer); }
void operator delete[](void* pointer) noexcept { Memory::Detail::release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Memory::Detail::release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Memory::Detail::release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Memory::Detail::release(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Memory::Detail::release(pointer); }
