// SPDX-License-Identifier: Apache-2.0
// The version line written at load when QUENDAL_DUMP_VERSION_INFO asks for it.
#include "veskVersionInfo.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <locale>
#include <sstream>
#include <string>

namespace Vesk_v3 {

namespace {

// Reads an integer the way atoi does (leading white space, optional sign,
// digits, anything else ends it) but saturates instead of overflowing.
int toInt(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = value * 10 + (*text - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Runs before every other load-time initialiser of the library. Nothing may
// leave it: an exception out of a load-time initialiser ends the host (a
// failing error stream with exceptions enabled, an allocation failure).
__attribute__((constructor(101))) void dumpVersionInfo() try {
    const char* variable = std::getenv("QUENDAL_DUMP_VERSION_INFO");
    if (variable == nullptr || toInt(variable) == 0) return;
    static std::ios_base::Init streamsReady; // the standard streams may not be set up yet
    // Both streams in the classic locale: a host that loads the library late
    // may have installed a global locale that groups digits ("build 1,0").
    std::ostringstream body;
    body.imbue(std::locale::classic());
    body << "vesk"
         << " version " << VESK_VERSION_MAJOR << '.' << VESK_VERSION_MINOR << '.'
         << VESK_VERSION_PATCH << " (" << VESK_BUILD_DATE << ", build " << VESK_BUILD_NUMBER
         << ", commit " << std::setw(7) << std::string(VESK_GIT_COMMIT).substr(0, 7) << ", branch "
         << VESK_GIT_BRANCH << ")";
    // Laid out in a fresh stream and written unformatted: a host that loads
    // the library late may have left std::cerr with a pending width, left-
    // aligned or with another fill character, and keeps all of that.
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << std::setw(16) << "vesk"
         << ": " << body.str() << '\n';
    const std::string text = line.str();
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
} catch (...) {
}

} // namespace

} // namespace Vesk_v3
