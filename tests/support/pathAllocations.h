// SPDX-License-Identifier: Apache-2.0
// Counts heap allocations, so that tests can show which path operations
// allocate nothing. Include it in exactly one file of a test program: it
// replaces the global allocation functions of that program (the library's
// calls included), all forwarding to malloc and free.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace VeskTest {

inline std::size_t& allocationCount() {
    static std::size_t count = 0;
    return count;
}

// The number of allocations `body` makes.
template <typename Body> std::size_t allocationsOf(Body&& body) {
    const std::size_t before = allocationCount();
    body();
    return allocationCount() - before;
}

} // namespace VeskTest

// None is inlined: g++ would then see free() meet a pointer from operator new
// and warn of a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
    ++VeskTest::allocationCount();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return operator new(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
