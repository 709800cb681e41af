// SPDX-License-Identifier: Apache-2.0
/// @file log.h
/// The library's one diagnostic channel: reports written to the standard error
/// stream. Interface factories use log() to report an exception before passing
/// it on.
#pragma once

#include "api.h"

#include <string>

namespace Vesk_v3 {

/// Writes `message`, a newline, then three tab-indented lines "File: ",
/// "Line: " and "Function: ". Null `function` or `file` are written as empty
/// text. Written unformatted, the line in plain decimal: whatever width, fill,
/// flags, precision or locale the host left on std::cerr, the report is the
/// same, and the stream keeps that state. Not flushed; stream errors are
/// ignored. Builds no string of its own.
VESK_API void log(const char* function, const char* file, int line, const std::string& message);

} // namespace Vesk_v3
