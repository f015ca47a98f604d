// The scans write a debug line for every candidate; the tests drop every line unless
// KX_TEST_DEBUG_LOG is set. Tests that look at lines install their own sink.

#include "KxTest/LogCapture.h"
#include "Log/ELogLevel.h"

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
            Log::setGlobalDispatcher(std::make_shared<KxLogTest::CaptureSink>(Log::llError + 1));
    }
};

const auto* const Registered = ::testing::AddGlobalTestEnvironment(new QuietLogEnvironment);

}  // namespace
