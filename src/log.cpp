// SPDX-License-Identifier: Apache-2.0
#include <vesk/log.h>

#include <charconv>
#include <cstring>
#include <ios>
#include <iostream>
#include <ostream>
#include <string>

namespace Vesk_v3 {

namespace {

// Unformatted output: the width (and fill, adjustment, number flags,
// precision, locale) the host left on the stream plays no part in the report,
// and stays as the host left it.
void put(std::ostream& out, const char* text, std::size_t size) {
    out.write(text, static_cast<std::streamsize>(size));
}

void put(std::ostream& out, const char* text) {
    put(out, text, std::strlen(text));
}

} // namespace

void log(const char* function, const char* file, int line, const std::string& message) {
    // Plain decimal whatever the host's locale: to_chars knows no grouping.
    char digits[16];
    const std::size_t lineSize =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, line).ptr - digits);
    // Stream errors are ignored, also when the host enabled exceptions on
    // std::cerr: a factory logging on its way to a rethrow must rethrow its
    // own exception.
    try {
        std::ostream& out = std::cerr;
        put(out, message.data(), message.size());
        put(out, "\n\tFile: ");
        put(out, file ? file : "");
        put(out, "\n\tLine: ");
        put(out, digits, lineSize);
        put(out, "\n\tFunction: ");
        put(out, function ? function : "");
        put(out, "\n");
    } catch (const std::ios_base::failure&) {
    }
}

} // namespace Vesk_v3
