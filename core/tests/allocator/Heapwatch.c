/* A stand-in for the allocation tracker: counts the calls it gets. Built twice, once without
   "dumpReport", which the allocator must then refuse. It uses no C++ allocation, since it is
   called from inside the program's allocator. The probe reads the counters through the
   test-only "heapwatch..." exports. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned long gAllocs, gDeallocs, gDumps, gPrefixes;
static char gPrefix[1100];
static const unsigned char* gWatched;
static size_t gWatchedSize;
static int gWatchedFill = -1;

void reportAlloc(void* pointer, size_t size)
{
    (void)pointer;
    (void)size;
    __atomic_add_fetch(&gAllocs, 1, __ATOMIC_RELAXED);
}

void reportDealloc(void* pointer)
{
    __atomic_add_fetch(&gDeallocs, 1, __ATOMIC_RELAXED);
    if (pointer == gWatched && gWatched) {
        /* What the block holds just before the heap gets it back. */
        gWatchedFill = gWatched[0];
        for (size_t i = 1; i < gWatchedSize; ++i)
            if (gWatched[i] != gWatched[0])
                gWatchedFill = -2;
        gWatched = NULL;
    }
}

void setDumpFilePrefix(const char* prefix)
{
    ++gPrefixes;
    strncpy(gPrefix, prefix, sizeof gPrefix - 1);
}

#ifndef HEAPWATCH_WITHOUT_DUMP_REPORT
void dumpReport(void)
{
    char line[64];
    const int length = snprintf(line, sizeof line, "heapwatch dump %lu\n", ++gDumps);
    if (length > 0)
        (void)!write(STDOUT_FILENO, line, (size_t)length);
}
#endif

void heapwatchWatch(const void* pointer, size_t size)
{
    gWatched = (const unsigned char*)pointer;
    gWatchedSize = size;
}

int heapwatchWatchedFill(void) { return gWatchedFill; }

void heapwatchCounts(unsigned long* allocs, unsigned long* deallocs, unsigned long* dumps,
                     unsigned long* prefixes)
{
    *allocs = __atomic_load_n(&gAllocs, __ATOMIC_RELAXED);
    *deallocs = __atomic_load_n(&gDeallocs, __ATOMIC_RELAXED);
    *dumps = gDumps;
    *prefixes = gPrefixes;
}

const char* heapwatchPrefix(void) { return gPrefix; }

__attribute__((destructor)) static void unloaded(void)
{
    char line[96];
    const int length = snprintf(line, sizeof line, "heapwatch unloaded calls=%lu\n",
                                gAllocs + gDeallocs + gDumps + gPrefixes);
    if (length > 0)
        (void)!write(STDOUT_FILENO, line, (size_t)length);
}
