// SPDX-License-Identifier: Apache-2.0
// The include name of Vesk 3.0, kept for 3.x so that existing code builds.
#pragma once
// g++ prints a pragma's message even where the header is a system header (as
// installed packages' headers are to CMake consumers); clang only warns.
#if defined(__clang__)
#pragma GCC warning "refRuntime.h is deprecated: include <vesk/reference/runtime.h> instead"
#else
#pragma message("refRuntime.h is deprecated: include <vesk/reference/runtime.h> instead")
#endif
#include <vesk/reference/runtime.h>
