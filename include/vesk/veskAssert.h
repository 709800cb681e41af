// SPDX-License-Identifier: Apache-2.0
/// @file veskAssert.h
/// Assertion reports for client and runtime code. handleAssert writes the
/// report to the standard error stream and throws AssertionException; it never
/// terminates the process. VESK_ASSERT is the usual way to call it.
#pragma once

#include "api.h"

#include <exception>
#include <string>

namespace Vesk_v3 {

/// Holds the full assertion report; what() returns it.
class VESK_API AssertionException : public std::exception {
public:
    /// Holds report as the exception text.
    explicit AssertionException(const std::string& report);
    /// The full assertion report.
    const char* what() const noexcept override;

private:
    std::string fReport;
};

/// Writes 'Assertion failed: "<expression>"' and tab-indented File, Line,
/// Function (and Description, when `description` is not null) lines, then
/// throws AssertionException with the same text. Null strings other than
/// `description` are written as empty text. The report is written unformatted,
/// numbers in plain decimal: the width, fill, flags or locale the host left on
/// std::cerr neither change it nor are changed by it.
[[noreturn]] VESK_API void handleAssert(const char* function, const char* file, int line,
                                        const char* expression, const char* description);

} // namespace Vesk_v3

/// Checks `expression` in client code; on failure reports it with an optional
/// description (a C string or nullptr) and throws AssertionException.
#define VESK_ASSERT(expression, description)                                                       \
    ((expression)                                                                                  \
         ? static_cast<void>(0)                                                                    \
         : ::Vesk_v3::handleAssert(__func__, __FILE__, __LINE__, #expression, description))
