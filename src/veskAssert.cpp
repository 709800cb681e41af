// SPDX-License-Identifier: Apache-2.0
#include <vesk/veskAssert.h>

#include <ios>
#include <iostream>
#include <locale>
#include <sstream>

namespace Vesk_v3 {

AssertionException::AssertionException(const std::string& report) : fReport(report) {}

const char* AssertionException::what() const noexcept {
    return fReport.c_str();
}

void handleAssert(const char* function, const char* file, int line, const char* expression,
                  const char* description) {
    auto text = [](const char* s) { return s ? s : ""; };
    std::ostringstream report;
    report.imbue(std::locale::classic()); // "Line: 1234", not the host's "1,234"
    report << "Assertion failed: \"" << text(expression) << "\"\n"
           << "\tFile: " << text(file) << '\n'
           << "\tLine: " << line << '\n'
           << "\tFunction: " << text(function) << '\n';
    if (description) report << "\tDescription: " << description << '\n';
    const std::string s = report.str();
    try {
        // Unformatted: a width or fill the host left on std::cerr neither
        // pads the report nor is used up by it.
        std::cerr.write(s.data(), static_cast<std::streamsize>(s.size()));
    } catch (const std::ios_base::failure&) {
        // A failing error stream must not replace the AssertionException.
    }
    throw AssertionException(s);
}

} // namespace Vesk_v3
