// SPDX-License-Identifier: Apache-2.0
#include "testSupport.h"

#include <iostream>
#include <sstream>

namespace VeskTest {

// Swaps std::cerr's buffer for a local one while the body runs, and restores it before returning
// or rethrowing, because the local buffer dies here.
std::string captureStderr(const std::function<void()>& body) {
    std::ostringstream captured;
    std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
    try {
        body();
    } catch (...) {
        std::cerr.rdbuf(previous);
        throw;
    }
    std::cerr.rdbuf(previous);
    return captured.str();
}

} // namespace VeskTest
