#pragma once
// The program's allocator. Global operator new and delete (every container, string and object
// of the program) come here; the blocks sit on the C library's heap (malloc and free).
//
// Block layout, in memory order (16-byte header, so the caller's bytes are 16-byte aligned):
//   front guard  32 bits  0x01020304 (written with guard words on, the default)
//   padding      32 bits
//   size word    64 bits  the size the caller asked for
//   caller's bytes        the pointer handed out points at the first of them
//   back guard   32 bits  0x0F0E0D0C directly behind the last caller byte (guard words on)
//
// Switches, read once from the environment at the first allocation of the process (a value of
// "YES", "TRUE" or "1" in any case turns a switch on, any other value off):
//   ALLOCFILL       fill new blocks with 0xCC and freed ones with 0xDD (default off)
//   ALLOCSIGNATURE  guard words, checked on release (default on)
//   HEAPWATCH       load the allocation tracker "libHeapwatch.so" and report to it
//
// No lock is taken: the C library's heap serialises itself, and the switches never change
// after the first allocation, which happens during static initialisation.

#include <cstddef>
#include <cstdint>

namespace Memory
{

constexpr uint32_t kFrontGuard = 0x01020304;
constexpr uint32_t kBackGuard = 0x0F0E0D0C;
constexpr uint8_t kNewFill = 0xCC;
constexpr uint8_t kFreedFill = 0xDD;
/// Bytes in front of the caller's pointer.
constexpr size_t kHeaderSize = 16;

/// `size` usable bytes, or null when size is 0 or the heap has no room (the tracker, when
/// loaded, is asked for its report first).
void* allocate(size_t size);

/// Returns a block of `allocate`; null is ignored. With guard words on, a damaged guard is
/// written to standard error and thrown as the const char* "Buffer overflow(front)" or
/// "Buffer overflow(back)" before anything is changed. The global delete operators cannot
/// pass that on, so there it ends the process.
void release(void* pointer);

/// Reads the switches and loads the tracker; runs once, on first use.
void initialize();

/// Asks the tracker, when loaded, to write its report now.
void dumpReport();

/// Hands a path prefix for its report files to the tracker, when loaded.
void setDumpFilePrefix(const char* prefix);

}  // namespace Memory
