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

// Ctrl-C ended the program; a session with a failed command exited 1; the
// history was written only when the session ended through quit.
TEST(Terminal, CtrlCCancelsAndSessionsEndWell) {
    char dir[] = "/tmp/vesk_shell_home.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home = dir;
    {
        Terminal t(home);
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("echo lost");
        ASSERT_TRUE(t.waitFor("echo lost")) << t.seen();
        t.type("\x03"); // Ctrl-C drops the line
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("echo kept\r");
        ASSERT_TRUE(t.waitFor("kept\r\n")) << t.seen();
        EXPECT_EQ(t.seen().find("lostecho"), std::string::npos) << t.seen();
        t.type("frob\r"); // a failure does not make the session fail
        ASSERT_TRUE(t.waitFor("unknown command")) << t.seen();
        t.type("generate 3\r");
        ASSERT_TRUE(t.waitFor("generated 3 nodes")) << t.seen();
        t.type("select |world|n1\r");
        ASSERT_TRUE(t.waitFor("selected 1 item(s)")) << t.seen();
        t.type("move 1 0 0\r");
        ASSERT_TRUE(t.waitFor("item(s) to (1, 0, 0)")) << t.seen();
        t.type("quit\r");
        ASSERT_TRUE(t.waitFor("Discard them and quit? [y/N] ")) << t.seen();
        t.type("\x03"); // Ctrl-C at the question keeps the edits
        ASSERT_TRUE(t.waitFor("kept the edits")) << t.seen();
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("quit\r");
        ASSERT_TRUE(t.waitFor("[y/N] ")) << t.seen();
        t.type("y\r");
        EXPECT_EQ(t.exitStatus(), 0) << t.seen();
    }
#ifdef VESK_SHELL_HAVE_LIBEDIT
    {
        // Killed without a word: what was typed is in the history all the same.
        Terminal t(home);
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("echo before-the-kill\r");
        ASSERT_TRUE(t.waitFor("before-the-kill\r\n")) << t.seen();
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
    } // ~Terminal sends SIGKILL
    std::ifstream in(home + "/.vesk_shell_history");
    const std::string history((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(history.find("echo\\040before-the-kill"), std::string::npos) << history;
#endif
    std::remove((home + "/.vesk_shell_history").c_str());
    rmdir(dir);
}

// Ctrl-D at a [y/N] question discarded the edits, as a yes would. It answers
// no; at the question that Ctrl-D at the prompt asks, a second Ctrl-D leaves.
TEST(Terminal, CtrlDAtAQuestionKeepsTheEdits) {
    Terminal t("");
    // The question is on the screen a moment before libedit reads keys one
    // by one; a Ctrl-D typed in that moment is the terminal's end of a line.
    const auto ctrlDAtTheQuestion = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        t.type("\x04");
    };
    ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
    t.type("generate 3\r");
    ASSERT_TRUE(t.waitFor("generated 3 nodes")) << t.seen();
    t.type("select |world|n1\r");
    ASSERT_TRUE(t.waitFor("selected 1 item(s)")) << t.seen();
    t.type("move 1 0 0\r");
    ASSERT_TRUE(t.waitFor("item(s) to (1, 0, 0)")) << t.seen();
    for (const std::string line : {"new", "generate 5", "quit"}) {
        SCOPED_TRACE(line);
        t.type(line + "\r");
        ASSERT_TRUE(t.waitFor("[y/N] ")) << t.seen();
        ctrlDAtTheQuestion();
        ASSERT_TRUE(t.waitFor("kept the edits")) << t.seen();
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
    }
    t.type("info |world|n1\r");
    ASSERT_TRUE(t.waitFor("translate (1, 0, 0)")) << t.seen();
    ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
    t.type("\x04"); // Ctrl-D at the prompt asks as quit does
    ASSERT_TRUE(t.waitFor("[y/N] ")) << t.seen();
    ctrlDAtTheQuestion();
    EXPECT_EQ(t.exitStatus(), 0) << t.seen();
}

#ifdef VESK_SHELL_HAVE_LIBEDIT
// Tab put a blank after |world, so the next component could not follow;
// a file name typed after a quote lost the quote.
TEST(Terminal, CompletionKeepsWhatWasTyped) {
    char dir[] = "/tmp/vesk_shell_home.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string home = dir;
    std::ofstream(home + "/scene one.vsc") << "scene ref\nworld Xform\n  n1 Mesh\nend\n";
    {
        Terminal t(home);
        ASSERT_TRUE(t.waitFor("vesk> ")) << t.seen();
        t.type("load \"" + home + "/sce\t");
        ASSERT_TRUE(t.waitFor("scene one.vsc\" ")) << t.seen();
        t.type("\r");
        ASSERT_TRUE(t.waitFor("loaded " + home + "/scene one.vsc: 2 items")) << t.seen();
        t.type("select |wor\t");
        ASSERT_TRUE(t.waitFor("|world")) << t.seen();
        t.type("|n1\r");
        ASSERT_TRUE(t.waitFor("selected 1 item(s)")) << t.seen();
        t.type("quit\r");
        EXPECT_EQ(t.exitStatus(), 0) << t.seen();
    }
    std::remove((home + "/scene one.vsc").c_str());
    std::remove((home + "/.vesk_shell_history").c_str());
    rmdir(dir);
}
#endif

namespace {

struct ProgramRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs vesk-shell with `args` (shell words) and `input` on its standard input,
// off a terminal; `redirect` replaces the capture of standard output.
ProgramRun runProgram(const std::string& args, const std::string& input,
                      const std::string& redirect = "") {
    char dir[] = "/tmp/vesk_shell_run.XXXXXX";
    EXPECT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    std::ofstream(d + "/in", std::ios::binary) << input;
    const std::string cmd = "cd " + d + " && " VESK_SHELL_PROGRAM " " + args + " < in " +
                            (redirect.empty() ? "> out" : redirect) + " 2> err";
    const int status = std::system(cmd.c_str());
    ProgramRun r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(d + "/out");
    r.err = slurp(d + "/err");
    std::system(("rm -rf " + d).c_str());
    return r;
}

} // namespace

// A directory as the script ran nothing and exited 0; output that could not
// be written still exited 0; a failing line was followed by the rest of the
// script (a `delete` of the previous selection, then `save`).
TEST(Program, FitsIntoScripts) {
    struct Case {
        const char* name;
        std::string args, input, redirect;
        int status;
        std::string out, err; // err: a part of it
    };
    const Case cases[] = {
        {"a directory as the script", ".", "", "", 2, "", "cannot run .: it is a directory"},
        {"a missing script", "nope.vsh", "", "", 2, "", "cannot run nope.vsh"},
        {"output that cannot be written", "", "echo hi\n", "> /dev/full", 1, "",
         "cannot write the output"},
        {"stops at the first failure", "",
         "generate 3\nselect |world|n1\nselect |world|typo\ndelete\ncount\n", "", 1,
         "generated 3 nodes below |world\nselected 1 item(s)\n",
         "error: select '|world|typo': no item at that path"},
        {"--keep-going runs on", "--keep-going",
         "generate 3\nselect |world|n1\nselect |world|typo\ncount\n", "", 1,
         "generated 3 nodes below |world\nselected 1 item(s)\n4 items\n", "typo"},
        {"an expected failure goes on", "", "! frob\necho on\n", "", 0, "on\n",
         "error: frob: unknown command"},
        {"--echo", "--echo", "echo hi\n", "", 0, "> echo hi\nhi\n", ""},
        {"--quiet keeps what was asked for", "--quiet", "generate 3\nselect |world|n1\ncount\n", "",
         0, "4 items\n", ""},
        {"-c", "-c 'generate 2' -c count", "", "", 0, "generated 2 nodes below |world\n3 items\n",
         ""},
        {"-c stops at a failure", "-c 'frob' -c 'echo no'", "", "", 1, "", "frob"},
        {"a byte order mark", "",
         "\xEF\xBB\xBF"
         "echo hi\n",
         "", 0, "hi\n", ""},
        {"--help", "--help", "", "", 0, "", ""},
        {"--version", "--version", "", "", 0, "", ""},
        {"an unknown option", "--frob", "", "", 2, "", "unknown option --frob"},
        {"a script and -c", "x.vsh -c echo", "", "", 2, "", "a script or -c, not both"},
        {"a script name that would set the title", "\"$(printf 'x\\033]0;t\\007')\"", "", "", 2, "",
         "cannot run x\\x1b]0;t\\x07: "},
        {"an option that would clear the screen", "\"--$(printf '\\033[2J')\"", "", "", 2, "",
         "unknown option --\\x1b[2J\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = runProgram(c.args, c.input, c.redirect);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.args == "--help")
            EXPECT_EQ(r.out.rfind("usage: vesk-shell [options] [script.vsh]\n", 0), 0u) << r.out;
        else if (c.args == "--version")
            EXPECT_EQ(r.out.rfind("vesk-shell: vesk version 3.", 0), 0u) << r.out;
        else
            EXPECT_EQ(r.out, c.out);
        if (c.err.empty())
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}
