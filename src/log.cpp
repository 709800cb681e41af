#include "log.h"

#include <iostream>

namespace Vesk_v3 {

void log(const char* function, const char* file, int line, const std::string& message) {
    // The line goes through to_string: the host may have left std::cerr in
    // hex, showpos or another number format, and the report is decimal.
    std::cerr << message << '\n'
              << "\tFile: " << (file ? file : "") << '\n'
              << "\tLine: " << std::to_string(line) << '\n'
              << "\tFunction: " << (function ? function : "") << '\n';
}

} // namespace Vesk_v3
