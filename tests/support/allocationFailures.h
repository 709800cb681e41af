// SPDX-License-Identifier: Apache-2.0
// An allocation-failure injector: runs an operation with the k-th heap
// allocation failing (std::bad_alloc), for k = 1, 2, ... until the operation
// succeeds, and checks the state after each failure. Include it in exactly one
// file of a test program: it replaces the global allocation functions of that
// program (the library's calls included), all forwarding to malloc and free.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <new>
#include <string>

namespace VeskTest {

struct AllocationFailure {
    // 0: no failure armed; otherwise the number of the allocation that fails.
    std::size_t failAt = 0;
    std::size_t allocations = 0;
    // Every allocation fails.
    bool failAll = false;
    // Bytes allocated and not yet freed (as the allocator counts them).
    std::size_t liveBytes = 0;
};

inline AllocationFailure& allocationFailure() {
    static AllocationFailure state;
    return state;
}

// Runs `op` with the k-th allocation failing, k = 1, 2, ... until it
// succeeds; `afterFailure` checks the state after each bad_alloc. Returns the
// number of failures seen (stops early once a check failed).
inline std::size_t failEachAllocation(const std::function<void()>& op,
                                      const std::function<void()>& afterFailure) {
    AllocationFailure& state = allocationFailure();
    std::size_t failures = 0;
    for (std::size_t k = 1;; ++k) {
        bool failed = false;
        state.allocations = 0;
        state.failAt = k;
        try {
            op();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        state.failAt = 0;
        if (!failed) return failures;
        ++failures;
        SCOPED_TRACE("allocation " + std::to_string(k) + " failed");
        afterFailure();
        if (::testing::Test::HasFailure()) return failures;
    }
}

// Every allocation fails while one is in scope.
class NoAllocation {
public:
    NoAllocation() { allocationFailure().failAll = true; }
    ~NoAllocation() { allocationFailure().failAll = false; }
    NoAllocation(const NoAllocation&) = delete;
    NoAllocation& operator=(const NoAllocation&) = delete;
};

} // namespace VeskTest

// None is inlined: g++ would then see free() meet a pointer from operator new
// and warn of a mismatch.
__attribute__((noinline)) void* operator new(std::size_t size) {
    VeskTest::AllocationFailure& state = VeskTest::allocationFailure();
    ++state.allocations;
    if (state.failAll || (state.failAt != 0 && state.allocations == state.failAt))
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        state.liveBytes += malloc_usable_size(p);
        return p;
    }
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
    return operator new(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
    if (p) VeskTest::allocationFailure().liveBytes -= malloc_usable_size(p);
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept {
    operator delete(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept {
    operator delete(p);
}
