#pragma once
// Scoped holding of a critical section.

namespace Threads
{

class CriticalSection;

/// Takes the section in its constructor (waiting without a time limit) and releases it in
/// its destructor.
class Lock
{
public:
    explicit Lock(CriticalSection& section);
    explicit Lock(CriticalSection* section);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CriticalSection* FSection;
};

}  // namespace Threads
