#pragma once
// An environment variable set for the life of an object, for tests of code that reads the
// environment (temporary folders, program lookup, time zones, runtime folders).

#include <cstdlib>
#include <optional>
#include <string>

namespace KxEnvTest
{

/// Sets the variable; the destructor restores its old value, or removes it when it had none.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (FOld)
            ::setenv(FName, FOld->c_str(), 1);
        else
            ::unsetenv(FName);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* FName;
    std::optional<std::string> FOld;
};

}  // namespace KxEnvTest
