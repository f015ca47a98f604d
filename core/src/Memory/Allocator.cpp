#include "Memory/Allocator.h"

#include "Memory/AllocatorFastPath.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

// Nothing here may use operator new (it would come back here) or the log (it allocates): the
// tracker is bound with dlopen, and the damaged-guard message is formatted on the stack.

namespace Memory
{
namespace
{

using ReportAllocFn = void (*)(void* pointer, size_t size);
using ReportDeallocFn = void (*)(void* pointer);
using SetDumpFilePrefixFn = void (*)(const char* prefix);
using DumpReportFn = void (*)();

// Plain process-wide state, decided once by initialize() and only read afterwards. constinit:
// the first allocation may come before this file's dynamic initialisation.
constinit bool gInitialized = false;
constinit bool gFill = false;
constinit bool gGuards = true;
constinit ReportAllocFn gReportAlloc = nullptr;
constinit ReportDeallocFn gReportDealloc = nullptr;
constinit SetDumpFilePrefixFn gSetDumpFilePrefix = nullptr;
constinit DumpReportFn gDumpReport = nullptr;


void dumpAtExit()
{
    if (gDumpReport)
        gDumpReport();
}

// A switch variable: absent keeps the default; "YES", "TRUE", "1" (any case) on; else off.
bool readSwitch(const char* name, bool defaultValue)
{
    const char* value = std::getenv(name);
    if (!value)
        return defaultValue;
    return ::strcasecmp(value, "YES") == 0 || ::strcasecmp(value, "TRUE") == 0 ||
           std::strcmp(value, "1") == 0;
}

void loadTracker()
{
    void* library = ::dlopen("libHeapwatch.so", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    auto reportAlloc = reinterpret_cast<ReportAllocFn>(::dlsym(library, "reportAlloc"));
    auto reportDealloc = reinterpret_cast<ReportDeallocFn>(::dlsym(library, "reportDealloc"));
    auto setPrefix = reinterpret_cast<SetDumpFilePrefixFn>(::dlsym(library, "setDumpFilePrefix"));
    auto dump = reinterpret_cast<DumpReportFn>(::dlsym(library, "dumpReport"));
    if (!reportAlloc || !reportDealloc || !setPrefix || !dump) {
        ::dlclose(library);
        return;
    }
    gReportAlloc = reportAlloc;
    gReportDealloc = reportDealloc;
    gSetDumpFilePrefix = setPrefix;
    gDumpReport = dump;

    // The program's path without its extension. Executables here usually have none, so only a
    // point in the file name counts, not one in a folder name.
    char path[1024];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return;
    path[length] = '\0';
    char* dot = std::strrchr(path, '.');
    const char* slash = std::strrchr(path, '/');
    if (dot && (!slash || dot > slash))
        *dot = '\0';
    gSetDumpFilePrefix(path);
}

// Written with write(2): the heap may be damaged, and this runs just before the process ends.
void reportDamagedGuard(const char* what, const void* pointer, uint64_t size)
{
    char line[160];
    const int length = std::snprintf(line, sizeof line,
                                     "Memory: %s: damaged guard word of the block at %p "
                                     "(%llu bytes)\n",
                                     what, pointer, static_cast<unsigned long long>(size));
    if (length > 0)
        (void)!::write(STDERR_FILENO, line, static_cast<size_t>(length));
}

}  // namespace

namespace Detail
{
constinit bool gPlainGuarded = false;
}

void initialize()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(dumpAtExit);
    }
    gInitialized = true;
    gFill = readSwitch("ALLOCFILL", false);
    gGuards = readSwitch("ALLOCSIGNATURE", true);
    if (readSwitch("HEAPWATCH", false))
        loadTracker();
    Detail::gPlainGuarded = gGuards && !gFill && !gReportAlloc;
}

namespace Detail
{
// Everything but the default case: initialisation, fill, tracker, guards off, failures.
void* allocateInFull(size_t size)
{
    if (!gInitialized)
        initialize();
    if (size == 0)
        return nullptr;

    const size_t overhead = kHeaderSize + (gGuards ? kBackGuardSize : 0);
    // A size whose block cannot be expressed fails like an exhausted heap.
    void* block = size <= SIZE_MAX - overhead ? std::malloc(size + overhead) : nullptr;
    if (!block) {
        if (gDumpReport)
            gDumpReport();
        return nullptr;
    }

    auto* header = static_cast<unsigned char*>(block);
    unsigned char* caller = header + kHeaderSize;
    // Without guards the first header word is zeroed, so that no stale guard value is left
    // in it.
    const uint32_t frontWord = gGuards ? kFrontGuard : 0;
    std::memcpy(header, &frontWord, sizeof frontWord);
    const uint64_t sizeWord = size;
    std::memcpy(header + kSizeWordOffset, &sizeWord, sizeof sizeWord);
    if (gFill)
        std::memset(caller, kNewFill, size);
    if (gGuards)
        std::memcpy(caller + size, &kBackGuard, sizeof kBackGuard);
    if (gReportAlloc)
        gReportAlloc(caller, size);
    return caller;
}
}  // namespace Detail

void* allocate(size_t size) { return Detail::allocate(size); }

namespace Detail
{
void releaseInFull(unsigned char* caller)
{
    unsigned char* header = caller - kHeaderSize;
    uint64_t size;
    std::memcpy(&size, header + kSizeWordOffset, sizeof size);
    if (gGuards) {
        if (Detail::readWord(header) != kFrontGuard) {
            reportDamagedGuard("Buffer overflow(front)", caller, size);
            throw "Buffer overflow(front)";
        }
        if (Detail::readWord(caller + size) != kBackGuard) {
            reportDamagedGuard("Buffer overflow(back)", caller, size);
            throw "Buffer overflow(back)";
        }
    }
    if (gFill)
        std::memset(caller, kFreedFill, size);
    if (gReportDealloc)
        gReportDealloc(caller);
    std::free(header);
}
}  // namespace Detail

void release(void* pointer) { Detail::release(pointer); }

void dumpReport()
{
    if (!gInitialized)
        initialize();
    if (gDumpReport)
        gDumpReport();
}

void setDumpFilePrefix(const char* prefix)
{
    if (!gInitialized)
        initialize();
    if (gSetDumpFilePrefix)
        gSetDumpFilePrefix(prefix);
}

}  // namespace Memory
