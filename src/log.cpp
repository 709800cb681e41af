#include "log.h"

#include <ios>
#include <iostream>
#include <string>

namespace Vesk_v3 {

void log(const char* function, const char* file, int line, const std::string& message) {
    // The line goes through to_string: the host may have left std::cerr in
    // hex, showpos or another number format, or imbued with a locale that
    // groups digits, and the report is plain decimal.
    // Stream errors are ignored, also when the host enabled exceptions on
    // std::cerr: a factory logging on its way to a rethrow must rethrow its
    // own exception.
    try {
        std::cerr << message << '\n'
                  << "\tFile: " << (file ? file : "") << '\n'
                  << "\tLine: " << std::to_string(line) << '\n'
                  << "\tFunction: " << (function ? function : "") << '\n';
    } catch (const std::ios_base::failure&) {
    }
}

} // namespace Vesk_v3
