// SPDX-License-Identifier: Apache-2.0
// vesk-shell on a pseudo-terminal, as a person meets it: the greeting, Tab
// completion, the question before unsaved edits are lost, and the history
// file (written where HOME says, and never a failure where there is none).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class Terminal {
public:
    // Starts vesk-shell on a new pseudo-terminal; `home` empty: HOME unset.
    explicit Terminal(const std::string& home) {
        fPid = forkpty(&fFd, nullptr, nullptr, nullptr);
        if (fPid == 0) {
            if (home.empty())
                unsetenv("HOME");
            else
                setenv("HOME", home.c_str(), 1);
            setenv("TERM", "dumb", 1);
            execl(VESK_SHELL_PROGRAM, VESK_SHELL_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Terminal() {
        if (fPid > 0 && !fExited) {
            kill(fPid, SIGKILL);
            waitpid(fPid, nullptr, 0);
        }
        if (fFd >= 0) close(fFd);
    }
    bool started() const { return fPid > 0; }
    void type(const std::string& keys) {
        ASSERT_EQ(write(fFd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Reads until `text` has appeared after what earlier waits consumed;
    // false after ten seconds or at the end of output.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::size_t at = fSeen.find(text, fConsumed);
            if (at != std::string::npos) {
                fConsumed = at + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fFd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(fFd, buf, sizeof buf);
            if (n <= 0) return false;
            fSeen.append(buf, static_cast<std::size_t>(n));
        }
    }
    // The exit status once it ended (-1 if it did not within ten seconds).
    int exitStatus() {
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(fPid, &status, WNOHANG) == fPid) {
                fExited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            char buf[4096];
            pollfd p{fFd, POLLIN, 0};
            const int ready = poll(&p, 1, 10);
            if (ready > 0 && read(fFd, buf, sizeof buf) > 0) continue;
            // A hung-up terminal polls ready at once: wait, or the ten
            // seconds pass before a slow exit (sanitizers) is reaped.
            if (ready > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    const std::string& seen() const { return fSeen; }

private:
    int fFd = -1;
    pid_t fPid = -1;
    bool fExited = false;
    std::string fSeen;
    std::size_t fConsumed = 0;
};

} // namespace

TEST(Terminal, GreetsCompletesAsksAndKeepsHistory) {
    char dir[] = "/tmp/vesk_shell_home.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home = dir;
    {
        Terminal t(home);
        ASSERT_TRUE(t.started());
        ASSERT_TRUE(t.waitFor("the scene is empty; `help` lists the commands")) << t.seen();
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
#ifdef VESK_SHELL_HAVE_LIBEDIT
        t.type("gen\t");
        ASSERT_TRUE(t.waitFor("generate ")) << t.seen();
        t.type("100\r");
#else
        t.type("generate 100\r");
#endif
        ASSERT_TRUE(t.waitFor("generated 100 nodes")) << t.seen();
#ifdef VESK_SHELL_HAVE_LIBEDIT
        t.type("select |world|n1|n2\t");
        ASSERT_TRUE(t.waitFor("|world|n1|n20 ")) << t.seen();
        t.type("\r");
#else
        t.type("select |world|n1|n20\r");
#endif
        ASSERT_TRUE(t.waitFor("selected 1 item(s)")) << t.seen();
        t.type("move 1 0 0\r");
        ASSERT_TRUE(t.waitFor("move 1 item(s) to (1, 0, 0)")) << t.seen();
        t.type("quit\r");
        ASSERT_TRUE(t.waitFor("Discard them and quit? [y/N] ")) << t.seen();
        t.type("n\r");
        ASSERT_TRUE(t.waitFor("kept the edits")) << t.seen();
        t.type("quit\r");
        ASSERT_TRUE(t.waitFor("Discard them and quit? [y/N] ")) << t.seen();
        t.type("y\r");
        EXPECT_EQ(t.exitStatus(), 0) << t.seen();
    }
#ifdef VESK_SHELL_HAVE_LIBEDIT
    std::ifstream in(home + "/.vesk_shell_history");
    const std::string history((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // libedit writes blanks as \040.
    EXPECT_NE(history.find("move\\0401\\0400\\0400"), std::string::npos) << history;
    {
        // The next session starts with it: Up brings back the last line.
        Terminal t(home);
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("\x1b[A");
        ASSERT_TRUE(t.waitFor("quit")) << t.seen();
        t.type("\r");
        EXPECT_EQ(t.exitStatus(), 0) << t.seen();
    }
#endif
    std::remove((home + "/.vesk_shell_history").c_str());
    rmdir(dir);
}

TEST(Terminal, RunsWithoutAHome) {
    for (const std::string home : {"", "/nonexistent/vesk"}) {
        SCOPED_TRACE(home);
        Terminal t(home);
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("echo hi\r");
        ASSERT_TRUE(t.waitFor("hi")) << t.seen();
        t.type("quit\r");
        EXPECT_EQ(t.exitStatus(), 0) << t.seen();
    }
}
