#pragma once
// Where the child program built with the core tests lies.

#include <string>

inline const std::string kChild = KX_TEST_CHILD;
