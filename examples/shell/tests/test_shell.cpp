// SPDX-License-Identifier: Apache-2.0
// The shell driven line by line, for what a transcript cannot show: inputs
// too large to print, files on disk, the observer registries, completion,
// the confirmation hook and commands added from outside.
#include "shell.h"
#include "shellState.h"

#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/pathString.h>
#include <vesk/transform3d.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Vesk_v3;

namespace {

struct ShellFixture : ::testing::Test {
    std::ostringstream out;
    VeskShell::Shell shell{out};

    // Runs a line that must succeed; returns what it printed.
    std::string run(const std::string& line) {
        out.str("");
        EXPECT_TRUE(shell.execute(line)) << line << "\n" << out.str();
        return out.str();
    }
    // Runs a line that must fail; returns its one line of error.
    std::string fail(const std::string& line) {
        out.str("");
        EXPECT_TRUE(shell.execute("! " + line)) << line << "\n" << out.str();
        return out.str();
    }
};

// A fresh directory below the system's temporary one, removed afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/vesk_shell_test.XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() {
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    std::remove((path + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(path.c_str());
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }
};

std::string readFile(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The recursive matcher overflowed the stack on a pattern of many stars and
// took exponential time on a few stars against a long name.
TEST_F(ShellFixture, NamePatternsMatchWithoutRecursionOrBlowUp) {
    run("create Mesh " + std::string(80, 'a') + "b");
    run("create Mesh " + std::string(80, 'a'));
    struct Case {
        std::string pattern;
        const char* selected;
    };
    std::string twelveStars;
    for (int i = 0; i < 12; ++i)
        twelveStars += "*a";
    const Case cases[] = {
        {std::string(200000, '*'), "selected 2 item(s)\n"},
        {std::string(200000, '*') + "b", "selected 1 item(s)\n"},
        {twelveStars + "*b", "selected 1 item(s)\n"},
        {twelveStars + "*c", "selected 0 item(s)\n"},
        {"*a*a*a*a*a*a*a*a*a*a*b", "selected 1 item(s)\n"},
        {"a?" + std::string(78, 'a'), "selected 1 item(s)\n"},
        {"?", "selected 0 item(s)\n"},
        {std::string(81, '?'), "selected 1 item(s)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.substr(0, 40));
        EXPECT_EQ(run("select -name " + c.pattern), c.selected);
    }
}

// A failing write left a truncated file and reported success.
TEST_F(ShellFixture, SaveReplacesTheFileOnlyWhenEverythingWasWritten) {
    TempDir dir;
    const std::string file = dir.path + "/scene.vsc";
    run("generate 20");
    run("save " + file);
    const std::string saved = readFile(file);
    ASSERT_FALSE(saved.empty());

    // A file size limit makes a write fail part way, as a full disk does.
    run("generate 20000");
    run("select |world|n1");
    run("move 1 0 0");
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string error = fail("save " + file);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(error.rfind("error: save '" + file + "': write failed: ", 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1);
    EXPECT_EQ(readFile(file), saved);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"scene.vsc"}); // no temporary left
    EXPECT_TRUE(shell.modified());

    run("save " + file);
    EXPECT_FALSE(shell.modified());
    run("load " + file);
    EXPECT_EQ(run("count"), "20001 items\n");
}

// The temporary file beside the target was named after it: a valid 255-byte
// name made a temporary name beyond NAME_MAX, and save refused. A name with a
// NUL names another file to the system: refused, nothing written.
TEST_F(ShellFixture, SaveTakesEveryValidFileNameAndRefusesANul) {
    TempDir dir;
    const std::string file = dir.path + "/" + std::string(251, 'a') + ".vsc";
    run("generate 5");
    run("save " + file);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{std::string(251, 'a') + ".vsc"});
    run("load " + file);
    EXPECT_EQ(run("count"), "6 items\n");
    const std::string withNul = dir.path + std::string("/b\0.vsc", 7);
    EXPECT_EQ(VeskShell::writeFileAtomically(withNul, "end\n"), "the file name holds a NUL byte");
    std::string text;
    EXPECT_EQ(VeskShell::readRegularFile(file + std::string("\0x", 2), text),
              "the file name holds a NUL byte");
    EXPECT_EQ(dir.entries().size(), 1u);
}

// Items keep where they are in the world when they change parent; with
// -relative they keep their local values and move with the new parent.
TEST_F(ShellFixture, ParentKeepsTheWorldPositionUnlessRelative) {
    run("generate 2");
    run("select |world|n1");
    run("move 5 0 0");
    run("select |world|n2");
    run("move 0 1 0");
    run("parent |world|n1");
    EXPECT_NE(run("dump").find("    n2 Mesh t=-5,1,0\n"), std::string::npos) << run("dump");
    run("undo");
    run("select |world|n2");
    run("parent -relative |world|n1");
    EXPECT_NE(run("dump").find("    n2 Mesh t=0,1,0\n"), std::string::npos) << run("dump");
    EXPECT_EQ(fail("parent -sideways |world|n1"), "error: parent '-sideways': unknown option\n");
}

// `load /dev/zero` reserved memory without bound and aborted; a FIFO without
// a writer blocked forever. Only regular files are read; the rest is refused
// in one line with the scene, selection and history as they were.
TEST_F(ShellFixture, LoadRefusesWhatIsNotARegularFile) {
    TempDir dir;
    const std::string fifo = dir.path + "/pipe.vsc";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    run("generate 5");
    run("select |world|n1");
    run("move 1 0 0");
    const std::string before = run("dump"), selected = run("selection");
    for (const std::string& name : {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
        const std::string error = fail("load " + name);
        EXPECT_EQ(error, "error: load '" + name + "': not a regular file\n");
        EXPECT_EQ(run("dump"), before) << name;
        EXPECT_EQ(run("selection"), selected) << name;
        EXPECT_TRUE(shell.modified()) << name;
    }
    EXPECT_EQ(fail("load " + dir.path), "error: load '" + dir.path + "': it is a directory\n");
}

// `select -subtree` registered a transform observer per item and never
// removed it, so every selection added to the registries.
TEST_F(ShellFixture, ObserversFollowTheSelection) {
    run("generate 200");
    const auto item = [](const char* path) {
        return Hierarchy::createItem(PathString::path(path));
    };
    run("select -subtree |world");
    EXPECT_EQ(Transform3d::nbObservers(item("|world|n5")), 1u);
    run("select -subtree |world|n1");
    EXPECT_EQ(Transform3d::nbObservers(item("|world|n5")), 0u);
    EXPECT_EQ(Transform3d::nbObservers(item("|world|n1|n11")), 1u);
    // A renamed item is observed under its new path only.
    run("select |world|n1");
    run("rename moved");
    EXPECT_EQ(Transform3d::nbObservers(item("|world|moved")), 1u);
    EXPECT_FALSE(Transform3d::hasObservers(PathString::path("|world|n1")));
    EXPECT_FALSE(Transform3d::hasObservers(PathString::path("|world|n1|n11")));
    run("clear");
    EXPECT_FALSE(Transform3d::hasObservers(PathString::path("|world|moved")));
}

// A large selection is watched up to a bound, in selection order: a
// million selected items cost a million observer registrations otherwise.
TEST_F(ShellFixture, OnlyTheFirstTenThousandSelectedItemsAreWatched) {
    run("generate 10001 10001");
    const auto observers = [](const char* path) {
        return Transform3d::nbObservers(Hierarchy::createItem(PathString::path(path)));
    };
    run("select -subtree |world"); // |world, then n1 .. n10001
    EXPECT_EQ(observers("|world"), 1u);
    EXPECT_EQ(observers("|world|n9999"), 1u);
    EXPECT_EQ(observers("|world|n10000"), 0u);
    EXPECT_EQ(observers("|world|n10001"), 0u);
    run("select |world|n10001");
    EXPECT_EQ(observers("|world|n10001"), 1u);
    EXPECT_EQ(observers("|world|n1"), 0u);
}

// Deleting many selected siblings: all go in one undo step, undo puts them
// back in their order and re-selects them.
TEST_F(ShellFixture, DeletingManySiblingsKeepsTheirOrderOnUndo) {
    run("generate 3000 3000");
    run("select -name n1* n2*");
    const std::string before = run("dump");
    const std::string selection = run("selection");
    run("delete");
    EXPECT_EQ(run("count"), "779 items\n");
    EXPECT_EQ(run("selection"), "selection: (empty)\n");
    run("undo");
    EXPECT_EQ(run("dump"), before);
    EXPECT_EQ(run("selection"), selection);
    run("redo");
    EXPECT_EQ(run("count"), "779 items\n");
}

TEST_F(ShellFixture, CompletesCommandsPathsAndTypes) {
    run("load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
    struct Case {
        const char* line;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"gen", {"generate"}},
        {"re", {"redo", "rename", "reorder"}},
        {"select |world|b", {"|world|box"}},
        {"select |world|grp|", {"|world|grp|a", "|world|grp|b", "|world|grp|c"}},
        {"select ", {"|world"}},
        {"info |world|set,", {"|world|set,/stage"}},
        {"info |world|set,/stage/c", {"|world|set,/stage/cube"}},
        {"select -s", {"-subtree"}},
        {"create M", {"Mesh"}},
        {"create Mesh rock |world|g", {"|world|grp"}},
        {"help und", {"undo"}},
        {"undo ", {}},
        {"select |nope|", {}},
        {"load " VESK_SHELL_TRANSCRIPTS "/sce", {VESK_SHELL_TRANSCRIPTS "/scene.vsc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(shell.complete(c.line), c.offered);
    }
}

// Tab put a blank after |world, so the next Tab could not list its children.
TEST_F(ShellFixture, CompletionEndsTheWordOnlyAtALeaf) {
    run("load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
    const std::pair<const char*, bool> cases[] = {
        {"|world", false},
        {"|world|grp", false},
        {"|world|set", false}, // a gateway: its children are in the nested runtime
        {"|world|box", true},
        {"|world|set,/stage/cube", true},
        {VESK_SHELL_TRANSCRIPTS "/", false},
        {VESK_SHELL_TRANSCRIPTS "/scene.vsc", true},
        {"plain", true},
    };
    for (const auto& [word, ends] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(shell.completionEnds(word), ends);
    }
}

// tree cut its listing at 200 lines also for a program reading the output.
TEST_F(ShellFixture, TreeIsCutOnlyForAPerson) {
    run("generate 300 300");
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(lines(run("tree")), 301);
    VeskShell::Shell::Options terminal;
    terminal.terminal = true;
    shell.setOptions(terminal);
    const std::string cut = run("tree");
    EXPECT_EQ(lines(cut), 201);
    EXPECT_NE(cut.find("... 101 more items (tree --all lists them)"), std::string::npos);
    EXPECT_EQ(lines(run("tree --all")), 301);
    EXPECT_EQ(lines(run("tree --json")), 1);
}

// `dump` sent a file's control bytes to a person's terminal raw (a title, a
// cleared screen); into a file or a pipe it stays the scene file's text.
TEST_F(ShellFixture, DumpOnATerminalCannotDriveIt) {
    run("load " VESK_SHELL_TRANSCRIPTS "/hostile.vsc");
    const std::string text = run("dump");
    EXPECT_NE(text.find("\x1b]0;pwned\x07"), std::string::npos) << text;
    TempDir dir;
    std::ofstream(dir.path + "/again.vsc") << text;
    run("load " + dir.path + "/again.vsc");
    EXPECT_EQ(run("dump"), text);
    VeskShell::Shell::Options terminal;
    terminal.terminal = true;
    shell.setOptions(terminal);
    const std::string shown = run("dump");
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_NE(shown.find("\\x1b]0;pwned\\x07"), std::string::npos) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'),
              std::count(text.begin(), text.end(), '\n'));
}

// Ctrl-C during a long command stops it with the scene and the selection as
// they were (the interrupt comes from another thread here, as a signal would).
TEST_F(ShellFixture, InterruptedCommandsChangeNothing) {
    run("generate 200000");
    run("select |world|n1");
    const std::string before = run("count");
    for (const char* line : {"select -name *", "select -subtree |world", "delete", "count"}) {
        SCOPED_TRACE(line);
        if (std::string(line) == "delete") run("select -subtree |world|n1");
        const std::string selection = run("selection");
        std::atomic<bool> done{false};
        std::thread ctrlC([&] {
            while (!done) {
                VeskShell::Shell::interrupt();
                std::this_thread::yield();
            }
        });
        out.str("");
        const bool ok = shell.execute(line);
        done = true;
        ctrlC.join();
        EXPECT_FALSE(ok) << out.str();
        EXPECT_NE(out.str().find("interrupted; nothing changed"), std::string::npos) << out.str();
        EXPECT_EQ(run("count"), before);
        EXPECT_EQ(run("selection"), selection);
    }
    EXPECT_EQ(run("history"), ""); // nothing went on the undo stack
    // An interrupted undo leaves the edit done and on the stack.
    run("select |world|n1");
    run("delete");
    const std::string deleted = run("count");
    std::atomic<bool> done{false};
    std::thread ctrlC([&] {
        while (!done) {
            VeskShell::Shell::interrupt();
            std::this_thread::yield();
        }
    });
    out.str("");
    const bool ok = shell.execute("undo");
    done = true;
    ctrlC.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(run("count"), deleted);
    EXPECT_EQ(run("history"), "  1. delete 1 item(s)\n");
    run("undo");
    EXPECT_EQ(run("count"), before);
}

// Ctrl-C while undo or redo put the selection back came after the scene step:
// the step stayed undone while the shell said nothing had changed.
TEST_F(ShellFixture, CtrlCWhileUndoPutsTheSelectionBackChangesNothing) {
    struct CtrlC : Observer {
        void operator()(const Notification&) override { VeskShell::Shell::interrupt(); }
    };
    run("generate 100");
    run("select |world|n1 |world|n2");
    run("delete");
    const std::string deleted = run("count");
    const auto ctrlC = std::make_shared<CtrlC>();
    for (const char* line : {"undo", "redo"}) {
        SCOPED_TRACE(line);
        if (std::string(line) == "redo") run("undo");
        const std::string countBefore = run("count");
        const std::string historyBefore = run("history");
        const std::string selectionBefore = run("selection");
        GlobalSelection::get()->addObserver(ctrlC);
        out.str("");
        const bool ok = shell.execute(line);
        GlobalSelection::get()->removeObserver(ctrlC);
        EXPECT_FALSE(ok) << out.str();
        EXPECT_NE(out.str().find("interrupted; nothing changed"), std::string::npos) << out.str();
        EXPECT_EQ(run("count"), countBefore);
        EXPECT_EQ(run("history"), historyBefore);
        EXPECT_EQ(run("selection"), selectionBefore);
    }
    run("redo");
    EXPECT_EQ(run("count"), deleted);
}

// A byte order mark before the first line made the first command unknown
// and the scene file unreadable.
TEST_F(ShellFixture, ByteOrderMarksAreSkipped) {
    TempDir dir;
    const std::string bom = "\xEF\xBB\xBF";
    std::ofstream(dir.path + "/bom.vsc") << bom << "scene ref\nworld Xform\n  a Mesh\nend\n";
    EXPECT_EQ(run("load " + dir.path + "/bom.vsc"), "loaded " + dir.path + "/bom.vsc: 2 items\n");
    std::istringstream script(bom + "echo first\ncount\n");
    out.str("");
    EXPECT_TRUE(shell.run(script, false));
    EXPECT_EQ(out.str(), "first\n2 items\n");
}

// Scripts are never asked; a person is asked only when edits would be lost.
TEST_F(ShellFixture, AsksBeforeDiscardingUnsavedEditsOnlyWhenAsked) {
    std::vector<std::string> questions;
    bool answer = false;
    run("generate 10");
    run("select |world|n1");
    run("move 1 0 0");
    EXPECT_EQ(run("new"), "new scene: empty\n"); // no hook: never asked
    auto& again = shell;
    again.setConfirm([&](const std::string& q) {
        questions.push_back(q);
        return answer;
    });
    EXPECT_TRUE(again.execute("generate 10"));
    EXPECT_TRUE(questions.empty()); // nothing to lose yet
    EXPECT_TRUE(again.execute("select |world|n1"));
    EXPECT_TRUE(again.execute("move 1 0 0"));
    for (const char* line : {"new", "generate 5", "quit"}) {
        SCOPED_TRACE(line);
        questions.clear();
        out.str("");
        EXPECT_TRUE(again.execute(line));
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_EQ(out.str(), "kept the edits\n");
        EXPECT_FALSE(again.finished());
    }
    EXPECT_TRUE(again.execute("undo"));
    questions.clear();
    EXPECT_TRUE(again.execute("new")); // back at the loaded state: nothing to lose
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(again.execute("create Mesh m"));
    answer = true;
    EXPECT_TRUE(again.execute("quit"));
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(again.finished());
}

// Another file adds a command; it gets the argument checks, help and error
// format of the built-in ones.
TEST(ShellExtension, RegisteredCommandsBehaveLikeBuiltIns) {
    VeskShell::CommandEntry entry;
    entry.name = "shout";
    entry.usage = "shout <word>";
    entry.help = "print a word in capitals";
    entry.example = "shout hello";
    entry.minArgs = 1;
    entry.maxArgs = 1;
    entry.run = [](VeskShell::CommandContext& c, const std::vector<std::string>& a) {
        if (a[1] == "no") throw VeskShell::CommandError{a[0], a[1], "refused"};
        std::string s = a[1];
        for (char& ch : s)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        c.out() << s << "\n";
    };
    VeskShell::registerCommand(entry);
    EXPECT_THROW(VeskShell::registerCommand(entry), std::invalid_argument);
    entry.name = "undo";
    EXPECT_THROW(VeskShell::registerCommand(entry), std::invalid_argument);

    std::ostringstream out;
    VeskShell::Shell shell(out);
    EXPECT_TRUE(shell.execute("shout hi"));
    EXPECT_TRUE(shell.execute("! shout"));
    EXPECT_TRUE(shell.execute("! shout a b"));
    EXPECT_TRUE(shell.execute("! shout no"));
    EXPECT_TRUE(shell.execute("help shout"));
    EXPECT_EQ(out.str(), "HI\n"
                         "error: shout: usage: shout <word>\n"
                         "error: shout 'b': unexpected argument; usage: shout <word>\n"
                         "error: shout 'no': refused\n"
                         "usage: shout <word>\n  print a word in capitals\nexample: shout hello\n");
    EXPECT_EQ(shell.complete("sho"), (std::vector<std::string>{"shout", "show"}));
}
