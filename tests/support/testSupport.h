// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the tests.
#pragma once

#include <functional>
#include <string>

namespace VeskTest {

// Runs `body` and returns what it wrote to std::cerr.
std::string captureStderr(const std::function<void()>& body);

} // namespace VeskTest
