#pragma once
// The fixture trees of fixtures/make-device-trees.py, generated once per checkout (see
// KxTest::generatedFixture).

#include "KxTest/TestEnv.h"
#include "linux/SystemRoots.h"

#include <filesystem>
#include <string>

namespace DeviceTrees
{

/// The trees, or why there are none.
const KxTest::GeneratedFixture& fixture();
/// The folder holding the trees; empty when they could not be made.
std::filesystem::path folder();

/// The roots of one tree ("machine", "nested" or "empty").
Devices::Linux::SystemRoots roots(const std::string& tree);

}  // namespace DeviceTrees

/// Skips the test when a tool of the trees is missing, fails it when they could not be made.
#define KX_REQUIRE_DEVICE_TREES() KX_REQUIRE_FIXTURE(::DeviceTrees::fixture())
