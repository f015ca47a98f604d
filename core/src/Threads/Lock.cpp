/*
 * Holds a CriticalSection locked for the lifetime of a Lock object.
 */
#include "Threads/Lock.h"

#include "Threads/CriticalSection.h"

namespace Threads
{

Lock::Lock(CriticalSection& section) : FSection(&section)
{
    FSection->lock();
}

// The pointer is dereferenced at once and must not be null.
Lock::Lock(CriticalSection* section) : Lock(*section) {}

Lock::~Lock()
{
    FSection->unlock();
}

}  // namespace Threads
