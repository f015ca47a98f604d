#pragma once
// The fixture trees of fixtures/make-device-trees.py, generated once per test program into
// the work folder.

#include "linux/SystemRoots.h"

#include <filesystem>
#include <string>

namespace DeviceTrees
{

/// The folder holding the trees; empty when they could not be made (the reason is in
/// failure()).
std::filesystem::path folder();
const std::string& failure();

/// The roots of one tree ("machine", "nested" or "empty").
Devices::Linux::SystemRoots roots(const std::string& tree);

}  // namespace DeviceTrees

/// Skips the test when the fixture trees are not available.
#define KX_REQUIRE_DEVICE_TREES()                                                    \
    do {                                                                             \
        if (::DeviceTrees::folder().empty())                                         \
            GTEST_SKIP() << "fixture trees missing: " << ::DeviceTrees::failure();   \
    } while (0)
