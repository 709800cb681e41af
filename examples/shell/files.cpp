// SPDX-License-Identifier: Apache-2.0
#include "shellState.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VeskShell {

namespace {

// A scene file is read whole; anything larger than this is refused before it
// is read, so a mistaken path cannot exhaust memory.
constexpr off_t kMaxSceneFileBytes = off_t(1) << 30; // 1 GiB

} // namespace

// Writes `text` to `target` so that the old file survives any failure: a
// temporary file beside it, every write and the close checked, then one
// rename. Returns an empty string or the reason it failed.
std::string writeFileAtomically(const std::string& target, const std::string& text) {
    // The system would read the name only up to the NUL: another file.
    if (target.find('\0') != std::string::npos) return "the file name holds a NUL byte";
    std::string path = target;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Replace the file the link names, and keep the link.
        char* real = realpath(path.c_str(), nullptr);
        if (!real) return std::string("cannot follow the link: ") + std::strerror(errno);
        path = real;
        std::free(real);
    }
    bool exists = stat(path.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return "it is a directory";
    // A device or pipe cannot be replaced by a rename.
    if (exists && !S_ISREG(st.st_mode)) return "not a regular file";
    // A rename would replace a file its owner made read-only; refuse as a write would.
    if (exists && access(path.c_str(), W_OK) != 0) return "the file is read-only";
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A short name: one made from the file's own would exceed NAME_MAX for
    // a long but valid file name.
    std::string tmp = (slash == std::string::npos ? "" : dir) + ".vesk-save-XXXXXX";
    std::vector<char> tmpName(tmp.begin(), tmp.end());
    tmpName.push_back('\0');
    const int fd = mkstemp(tmpName.data());
    if (fd < 0) return std::string("cannot create a file beside it: ") + std::strerror(errno);
    const auto fail = [&](const char* what) {
        const std::string reason = std::string(what) + ": " + std::strerror(errno);
        close(fd);
        unlink(tmpName.data());
        return reason;
    };
    // mkstemp makes the file private; give it the old file's mode, or the
    // mode a new file would have had.
    mode_t mode = st.st_mode & 07777;
    if (!exists) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) return fail("cannot set the mode");
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail("write failed");
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0) return fail("write failed");
    if (close(fd) != 0) {
        const std::string reason = std::string("write failed: ") + std::strerror(errno);
        unlink(tmpName.data());
        return reason;
    }
    if (rename(tmpName.data(), path.c_str()) != 0) {
        const std::string reason = std::string("cannot replace the file: ") + std::strerror(errno);
        unlink(tmpName.data());
        return reason;
    }
    return {};
}

// Reads the regular file `path` into `text`. Devices, pipes and directories are
// refused before a byte is read: the file is opened without blocking (a FIFO
// with no writer would wait forever) and checked again on the open descriptor,
// so it cannot be swapped between the check and the read. Returns an empty
// string or the reason it failed.
std::string readRegularFile(const std::string& path, std::string& text) {
    if (path.find('\0') != std::string::npos) return "the file name holds a NUL byte";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::string("cannot open the file: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open the file: ") + std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    if (fstat(fd, &st) != 0) return std::string("cannot read the file: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size > kMaxSceneFileBytes) return "the file is larger than 1 GiB";
    std::string buf;
    buf.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::string("cannot read the file: ") + std::strerror(errno);
        if (n == 0) break;
        // The file may grow while it is read.
        if (buf.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(kMaxSceneFileBytes))
            return "the file is larger than 1 GiB";
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    text.swap(buf);
    return {};
}

std::string fullPath(const std::string& path) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

} // namespace VeskShell
