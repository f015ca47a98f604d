// The analyzers write a trace line for much of what they look at; the tests keep the log at
// info and above unless KX_TEST_DEBUG_LOG is set.

#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

class QuietLogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!std::getenv("KX_TEST_DEBUG_LOG"))
            Log::globalThreshold.store(Log::llInfo);
    }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new QuietLogEnvironment);

}  // namespace
