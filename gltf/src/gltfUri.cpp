// SPDX-License-Identifier: Apache-2.0
// The uri rules every step of loading and saving applies, and the quoting
// that keeps a message about a uri one printable line.
#include "gltfFile.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace VeskGltf {

// Never returns. The label and the fault are capped separately, so a very long label cannot crowd
// out the fault.
void fail(const std::string& label, const std::string& fault) {
    // Faults may quote the file's own bytes (the glTF and JSON libraries'
    // messages do): escaped, so a message is one printable line.
    throw LoadError(printable(label, 4096) + ": " + printable(fault, 4096));
}

// Asks the disk, where checkUri reads only the text: weakly_canonical follows the symlinks that
// exist and tolerates a missing tail. Any filesystem error counts as outside.
bool resolvesInside(const std::string& folder, const std::string& rel) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(fs::path(folder), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(base / fs::path(rel), ec);
    if (ec) return false;
    // The added slash stops a sibling from matching: with base /a/b, the target /a/bc/x does not
    // start with "/a/b/".
    const std::string b = base.string() + "/", t = target.string();
    return t.compare(0, b.size(), b) == 0;
}

// The cap is tested before each append, so a character or escape is never cut in half, and the
// text may exceed the cap by up to three bytes before the size note.
std::string printable(const std::string& text, std::size_t cap) {
    std::string out;
    const auto* u = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i < n && out.size() < cap; ++i) {
        const unsigned char c = u[i];
        // A complete UTF-8 sequence (no overlong forms, no surrogates) passes.
        std::size_t len = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
        if (len > 1) {
            // The length test comes first because it keeps the reads of u[i + k] in bounds. Leads
            // c0 and c1 could only start overlong forms, and those above f4 pass U+10FFFF.
            bool ok = i + len <= n && c >= 0xc2 && c <= 0xf4;
            for (std::size_t k = 1; ok && k < len; ++k)
                ok = (u[i + k] & 0xc0) == 0x80;
            if (ok && len == 3)
                ok = !(c == 0xe0 && u[i + 1] < 0xa0) && !(c == 0xed && u[i + 1] >= 0xa0);
            if (ok && len == 4)
                ok = !(c == 0xf0 && u[i + 1] < 0x90) && !(c == 0xf4 && u[i + 1] >= 0x90);
            if (ok) {
                out.append(text, i, len);
                // The loop's own ++i steps over the last byte.
                i += len - 1;
                continue;
            }
        } else if (len == 1 && c >= 0x20 && c != 0x7f) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Rejected sequences land here too, one byte at a time: a lone e2 82 becomes \xe2\x82, and
        // a newline \x0a.
        static const char* hex = "0123456789abcdef";
        out += "\\x";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    if (i < n) out += "... (" + std::to_string(n) + " bytes)";
    return out;
}

std::string quoteUri(const std::string& text) {
    return "'" + printable(text, 120) + "'";
}

// Case-sensitive: "DATA:" counts as external, and checkUri then refuses its colon.
bool isExternalUri(const std::string& uri) {
    return uri.compare(0, 5, "data:") != 0;
}

// A single pass, so "%2541" gives "%41", not "A". Malformed escapes stay as they are.
std::string decodeUri(const std::string& uri) {
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

// Judges the bytes as given: "%2e%2e" is an ordinary name here unless decodeUri ran first.
void checkUri(const std::string& uri, const std::string& what) {
    const auto refuse = [&](const std::string& why) {
        throw LoadError(what + " " + quoteUri(uri) + " is refused: " + why);
    };
    if (uri.empty()) refuse("it is empty");
    if (uri[0] == '/' || uri[0] == '\\') refuse("it is an absolute path");
    if (uri.find('\\') != std::string::npos) refuse("it holds a backslash");
    if (uri.find('\0') != std::string::npos) refuse("it holds a NUL character");
    if (uri.size() > 4095) refuse("it is longer than 4095 bytes");
    // Any colon is refused, even that of a data: uri, so callers must sort those out beforehand.
    const std::size_t colon = uri.find(':');
    if (colon != std::string::npos) refuse("it has a scheme other than data:");
    // Depth below the folder: "a/../b" runs 1, 0, 1 and passes, while "a/../../b" reaches -1 and
    // is refused at once, though it descends again.
    int depth = 0;
    std::size_t start = 0;
    while (start <= uri.size()) {
        std::size_t slash = uri.find('/', start);
        if (slash == std::string::npos) slash = uri.size();
        const std::string part = uri.substr(start, slash - start);
        if (part.size() > 255) refuse("a name in it is longer than 255 bytes");
        if (part == "..") {
            if (--depth < 0) refuse("it resolves outside the document's folder");
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    if (depth == 0) refuse("it names the document's folder, not a file");
}

} // namespace VeskGltf
