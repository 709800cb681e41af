// SPDX-License-Identifier: Apache-2.0
/// @file stringUtils.h
/// Small string helpers used by path segments and path strings. They work on
/// values and return new strings: one pass over the text, one allocation per
/// element returned.
#pragma once

#include "api.h"

#include <string>
#include <vector>

namespace Vesk_v3 {

/// `s` without its leading run of `c`; unchanged when `c` is NUL.
VESK_API std::string lstrip(std::string s, char c);

/// Splits at every `c`. A NUL `c` gives {s}; an empty `s` gives no element.
/// Adjacent separators give an empty element between them; one trailing
/// separator adds nothing ("a/b/" -> a, b; "a//" -> a, "").
VESK_API std::vector<std::string> split(const std::string& s, char c);

/// The same with a separator of any length; an empty separator gives {s}.
VESK_API std::vector<std::string> split(const std::string& s, const std::string& separator);

/// Whether `s` ends with `suffix`; an empty suffix ends every string.
VESK_API bool endsWith(const std::string& s, const std::string& suffix);

} // namespace Vesk_v3
