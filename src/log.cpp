#include "log.h"

#include <iostream>

namespace Vesk_v3 {

void log(const char* function, const char* file, int line, const std::string& message) {
    std::cerr << message << '\n'
              << "\tFile: " << (file ? file : "") << '\n'
              << "\tLine: " << line << '\n'
              << "\tFunction: " << (function ? function : "") << '\n';
}

} // namespace Vesk_v3
