// SPDX-License-Identifier: Apache-2.0
// The shell's glTF commands (gltfCommands.h) driven line by line: what a
// refused file leaves behind, and that documents close with their shell.
#include "gltfCommands.h"
#include "shell.h"

#include <vesk/runTimeMgr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Drives the glTF commands through `Shell::execute` and judges them by the text they print, plus a
// direct look at which runtime names are registered. The tests build local shells that write into
// the fixture's one stream, so `run` empties it before each line. Runtime names live in a
// process-wide registry that outlasts a shell, which is why the tests can reuse `cams` only once
// the earlier document has closed. Most checks compare the scene, history or written file before
// and after a command.
const std::string kSamples = "/usr/share/assimp/models/glTF2";
const std::string kCameras = kSamples + "/cameras/Cameras.gltf";

// `getId` throws for a name that is not registered, so the exception is the answer here and not a
// failure.
bool registered(const std::string& name) {
    try {
        Vesk_v3::RunTimeMgr::instance().getId(name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

struct GltfShell : ::testing::Test {
    static void SetUpTestSuite() { VeskShell::registerGltfCommands(); }
    void SetUp() override {
        // A skip in `SetUp` keeps the test body from running. This one file stands for the whole
        // sample set.
        if (!std::ifstream(kCameras)) GTEST_SKIP() << "assimp-testmodels is not installed";
    }
    // As a fixture member it outlives the shells, which are locals of the test bodies and hold on
    // to it for output.
    std::ostringstream out;
    // Returns the output of this line alone. A failed line is reported but does not stop the test,
    // so later checks still run.
    std::string run(VeskShell::Shell& shell, const std::string& line) {
        out.str("");
        EXPECT_TRUE(shell.execute(line)) << line << "\n" << out.str();
        return out.str();
    }
};

// Each refusal: one error line; no runtime, no gateway node, and the undo
// history and selection as they were (the move before it still undoes).
TEST_F(GltfShell, RefusedFilesChangeNothing) {
    const std::string tree = "tree |world";
    const struct {
        const char* line;
        // Compared as a prefix: where the text ends in ": ", the reason that follows is left open.
        const char* error; // the start of the error line
    } cases[] = {
        {"open /usr/share/assimp/models/glTF2/RecursiveNodes/RecursiveNodes.gltf bad",
         "error: open: /usr/share/assimp/models/glTF2/RecursiveNodes/RecursiveNodes.gltf: "},
        {"open /usr/share/assimp/models/glTF2/MissingBin/BoxTextured.gltf bad",
         "error: open: /usr/share/assimp/models/glTF2/MissingBin/BoxTextured.gltf: "},
        {"open /nonexistent/missing.gltf bad", "error: open: /nonexistent/missing.gltf: "},
        {"open /usr/share/assimp/models/glTF2/cameras/Cameras.gltf box",
         "error: open 'box': a node of that name already exists there"},
        {"open /usr/share/assimp/models/glTF2/cameras/Cameras.gltf 9.x", "error: open '9.x': "},
        {"open /usr/share/assimp/models/glTF2/cameras/Cameras.gltf nested",
         "error: open 'nested': a runtime of that name is already registered"},
        {"open", "error: open: usage: open <file.gltf|file.glb> [<name>]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        VeskShell::Shell shell(out);
        run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
        run(shell, "select |world|box");
        // Gives the history one known step, so the final `undo` can tell whether the refused
        // `open` added another on top.
        run(shell, "move 1 0 0");
        const std::string treeBefore = run(shell, tree);
        const std::string selectionBefore = run(shell, "selection");
        out.str("");
        // The `!` prefix turns the result round: `execute` returns true because the command
        // failed.
        EXPECT_TRUE(shell.execute(std::string("! ") + c.line));
        const std::string error = out.str();
        // `rfind` with position 0 can match only at the start, so this is a starts-with test.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_FALSE(registered("bad"));
        EXPECT_EQ(run(shell, tree), treeBefore);
        EXPECT_EQ(run(shell, "selection"), selectionBefore);
        EXPECT_EQ(run(shell, "docs"), "");
        // Comes last because it changes the scene that the checks above compare.
        EXPECT_EQ(run(shell, "undo"), "undo: move 1 item(s) to (1, 0, 0)\n");
    }
}

// A document belongs to the shell that opened it; a replaced scene closes it.
TEST_F(GltfShell, DocumentsCloseWithTheirShellAndTheirGateway) {
    {
        VeskShell::Shell shell(out);
        run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
        EXPECT_EQ(run(shell, "open " + kCameras + " cams").rfind("opened ", 0), 0u);
        EXPECT_TRUE(registered("cams"));
        EXPECT_NE(run(shell, "docs"), "");
        run(shell, "new");
        EXPECT_EQ(run(shell, "docs"), "");
        EXPECT_FALSE(registered("cams"));
        // Opening under the same name again works only if `new` released it. This time the
        // document is left open, so that the end of the scope has to close it.
        run(shell, "open " + kCameras + " cams");
        EXPECT_TRUE(registered("cams"));
    }
    EXPECT_FALSE(registered("cams"));
    VeskShell::Shell shell(out);
    EXPECT_EQ(run(shell, "docs"), "");
    run(shell, "open " + kCameras + " cams");
    EXPECT_TRUE(registered("cams"));
}

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string.
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Several nodes of a document go in one undo step (one deleteItemsCmd);
// undo and redo give back the written file byte for byte.
TEST_F(GltfShell, DeletingSeveralNodesIsOneStepThatUndoesExactly) {
    VeskShell::Shell shell(out);
    run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
    run(shell, "open " + kCameras + " cams");
    const std::string dir = ::testing::TempDir();
    const auto written = [&](const std::string& name) {
        run(shell, "write cams " + dir + name);
        return slurp(dir + name);
    };
    const std::string before = written("vesk-del-before.gltf");
    // The selection crosses runtimes: two nodes inside the document, after the comma, and one of
    // the scene itself.
    run(shell, "select |world|cams,/node0 |world|cams,/node2 |world|box");
    EXPECT_EQ(run(shell, "delete"), "delete 3 item(s)\n");
    // The delete is step 1, so neither `open` nor `write` adds to the history.
    EXPECT_EQ(run(shell, "history"), "  1. delete 3 item(s)\n");
    EXPECT_EQ(run(shell, "tree |world|cams"), "cams (xform)\n  node1 (camera)\n");
    const std::string after = written("vesk-del-after.gltf");
    // Without this, a delete that never reached the document would still pass the undo and redo
    // comparisons below.
    EXPECT_NE(after, before);
    run(shell, "undo");
    EXPECT_EQ(written("vesk-del-undone.gltf"), before);
    // Undo also selects the deleted nodes again, in the order they were selected. Only the first
    // two lines are compared.
    EXPECT_EQ(run(shell, "selection").rfind("  |world|cams,/node0\n  |world|cams,/node2\n", 0), 0u);
    run(shell, "redo");
    EXPECT_EQ(written("vesk-del-redone.gltf"), after);
}

// An edit that would move or remove a gateway node is refused with one
// line naming the document; the document stays reachable and nothing moved.
TEST_F(GltfShell, GatewayNodesStayWhileTheirDocumentIsOpen) {
    const struct {
        const char* select;
        const char* line;
        const char* error;
    } cases[] = {
        {"|world|cams", "delete",
         "error: delete '|world|cams': it is the gateway of document cams; close the document "
         "first (close cams)\n"},
        {"|world", "delete", "error: delete '|world': it holds the gateway of document cams; "},
        {"|world|cams", "rename x", "error: rename '|world|cams': it is the gateway of document"},
        {"|world", "rename x", "error: rename '|world': it holds the gateway of document cams"},
        {"|world|cams", "parent |world|box", "error: parent '|world|cams': it is the gateway"},
        {"|world|cams", "group g", "error: group '|world|cams': it is the gateway"},
        {"|world", "ungroup", "error: ungroup '|world': it holds the gateway"},
        {"|world|cams", "menu Delete", "error: menu '|world|cams': it is the gateway"},
        {"|world", "menu Ungroup", "error: menu '|world': it holds the gateway"},
        {"|world|cams", "menu Group", "error: menu '|world|cams': it is the gateway"},
    };
    for (const auto& c : cases) {
        VeskShell::Shell shell(out);
        run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
        run(shell, "open " + kCameras + " cams");
        run(shell, std::string("select ") + c.select);
        const std::string tree = run(shell, "tree");
        EXPECT_EQ(run(shell, std::string("!") + c.line).rfind(c.error, 0), 0u) << c.line << "\n"
                                                                               << out.str();
        EXPECT_EQ(run(shell, "tree"), tree) << c.line;
        EXPECT_EQ(run(shell, "history"), "") << c.line;
        EXPECT_EQ(run(shell, "matrix |world|cams,/node1").rfind("|world|cams,/node1 world", 0), 0u);
    }
    // Undoing an edit the gateway depends on (its parent's creation) is
    // refused by the runtime, changing nothing.
    VeskShell::Shell shell(out);
    run(shell, "create Xform top");
    run(shell, "open " + kCameras + " cams");
    EXPECT_EQ(run(shell, "!undo"), "error: undo: Cannot remove |top: document 'cams' is mounted "
                                   "below it, at |top|cams; close the document first.\n");
    EXPECT_EQ(run(shell, "history"), "  1. create Xform |top\n");
    EXPECT_EQ(run(shell, "matrix |top|cams,/node1").rfind("|top|cams,/node1 world", 0), 0u);
}

} // namespace

// save marked the glTF edits saved too: quit then left without asking and
// the moved node was lost. Each document keeps its own unsaved state.
TEST_F(GltfShell, EachDocumentKnowsItsUnsavedEdits) {
    const std::string dir = ::testing::TempDir() + "vesk-unsaved/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy(std::filesystem::path(kCameras).parent_path(), dir,
                          std::filesystem::copy_options::recursive);
    VeskShell::Shell shell(out);
    std::vector<std::string> questions;
    bool answer = false;
    shell.setConfirm([&](const std::string& q) {
        questions.push_back(q);
        return answer;
    });
    run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
    run(shell, "open " + dir + "Cameras.gltf cams");
    run(shell, "select |world|cams,/node1");
    run(shell, "move 1 2 3");
    run(shell, "save " + dir + "s.vsc");
    EXPECT_NE(run(shell, "docs").find("(unsaved edits)"), std::string::npos);
    EXPECT_NE(run(shell, "docs --json").find("\"unsaved\":true}],\"sceneUnsaved\":false}"),
              std::string::npos);
    for (const char* line : {"quit", "new", "close cams"}) {
        SCOPED_TRACE(line);
        questions.clear();
        EXPECT_EQ(run(shell, line), "kept the edits\n");
        EXPECT_EQ(questions.size(), 1u);
        EXPECT_FALSE(shell.finished());
    }
    // A copy elsewhere is no save of the document's own file.
    run(shell, "write cams " + dir + "copy.gltf");
    EXPECT_NE(run(shell, "docs").find("(unsaved edits)"), std::string::npos);
    run(shell, "write cams");
    EXPECT_EQ(run(shell, "docs").find("(unsaved edits)"), std::string::npos);
    questions.clear();
    run(shell, "quit");
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(shell.finished());
}

// A file changed on disk since it was opened was overwritten by `write NAME`
// without a word: a person is asked, a script is refused, and a file named
// on the line is written as asked.
TEST_F(GltfShell, WritingInPlaceOverAFileChangedOnDiskAsksFirst) {
    const std::string dir = ::testing::TempDir() + "vesk-changed/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy(std::filesystem::path(kCameras).parent_path(), dir,
                          std::filesystem::copy_options::recursive);
    const std::string file = dir + "Cameras.gltf";
    const auto read = [&] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string theirs = read() + "\n";
    for (const bool person : {false, true}) {
        SCOPED_TRACE(person ? "on a terminal" : "in a script");
        VeskShell::Shell shell(out);
        std::vector<std::string> questions;
        if (person)
            shell.setConfirm([&](const std::string& q) {
                questions.push_back(q);
                return false;
            });
        run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
        run(shell, "open " + file + " cams");
        run(shell, "select |world|cams,/node1");
        run(shell, "move 1 2 3");
        std::ofstream(file, std::ios::app) << "\n"; // somebody else's edit
        out.str("");
        EXPECT_EQ(shell.execute("write cams"), person) << out.str();
        EXPECT_EQ(read(), theirs);
        EXPECT_EQ(questions.size(), person ? 1u : 0u);
        run(shell, "write cams " + file);
        EXPECT_NE(read(), theirs);
        // Written by the shell, the file is the shell's again.
        run(shell, "move 1 0 0");
        run(shell, "write cams");
        EXPECT_TRUE(questions.size() <= 1u);
        run(shell, "close cams");
        std::filesystem::copy_file(kCameras, file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// There was no way to close one document; close asks only about its own
// edits, and undo no longer reaches the closed document's.
TEST_F(GltfShell, CloseTakesOneDocumentAndItsHistory) {
    VeskShell::Shell shell(out);
    std::vector<std::string> questions;
    shell.setConfirm([&](const std::string& q) {
        questions.push_back(q);
        return true;
    });
    run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
    run(shell, "open " + kCameras + " cams");
    run(shell, "open " + kCameras + " more");
    run(shell, "select |world|box");
    run(shell, "move 5 0 0");
    run(shell, "select |world|cams,/node1");
    run(shell, "move 1 0 0");
    EXPECT_EQ(run(shell, "close more"), "closed more; |world|more stays as an empty node\n");
    EXPECT_TRUE(questions.empty()); // no edits of its own
    EXPECT_FALSE(registered("more"));
    EXPECT_EQ(run(shell, "close cams"), "closed cams; |world|cams stays as an empty node\n");
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_FALSE(registered("cams"));
    EXPECT_EQ(run(shell, "selection"), "selection: (empty)\n");
    EXPECT_EQ(run(shell, "history"), "  1. move 1 item(s) to (5, 0, 0)\n");
    EXPECT_EQ(run(shell, "undo"), "undo: move 1 item(s) to (5, 0, 0)\n");
    EXPECT_EQ(run(shell, "docs"), "");
    EXPECT_TRUE(shell.execute("! close cams"));
}

// A document mounted when the scene was saved came back on load as an
// empty node; now the scene file records it, and a missing file is named.
TEST_F(GltfShell, MountsSurviveSaveAndLoad) {
    const std::string dir = ::testing::TempDir() + "vesk-mounts/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy(std::filesystem::path(kCameras).parent_path(), dir,
                          std::filesystem::copy_options::recursive);
    const std::string matrix = "matrix |world|cams,/node1";
    std::string moved;
    {
        VeskShell::Shell shell(out);
        run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc");
        run(shell, "open " + dir + "Cameras.gltf cams");
        run(shell, "select |world|cams");
        run(shell, "move 0 0 7");
        moved = run(shell, matrix);
        run(shell, "save " + dir + "s.vsc");
    }
    {
        VeskShell::Shell shell(out);
        EXPECT_EQ(run(shell, "load " + dir + "s.vsc"), "loaded " + dir + "s.vsc: 14 items\n");
        EXPECT_EQ(run(shell, matrix), moved);
        EXPECT_EQ(run(shell, "docs"), "cams " + dir + "Cameras.gltf below |world|cams\n");
    }
    std::filesystem::remove(dir + "Cameras.gltf");
    VeskShell::Shell shell(out);
    const std::string loaded = run(shell, "load " + dir + "s.vsc");
    EXPECT_NE(loaded.find("warning: load '" + dir + "s.vsc': document cams not reopened: "),
              std::string::npos)
        << loaded;
    EXPECT_EQ(run(shell, "docs"), "");
    EXPECT_EQ(run(shell, "tree |world|cams"), "cams (xform)\n");
    std::filesystem::remove_all(dir);
}

// A document's file name reached the terminal raw in the messages of open,
// write, close and load, though it may come from a scene file's record.
TEST_F(GltfShell, FileNamesInMessagesCannotDriveTheTerminal) {
    const std::string dir = ::testing::TempDir() + "vesk-names/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy(std::filesystem::path(kCameras).parent_path(), dir,
                          std::filesystem::copy_options::recursive);
    const std::string title = "\x1b]0;t\x07";
    std::filesystem::copy_file(dir + "Cameras.gltf", dir + "c" + title + ".gltf");
    VeskShell::Shell shell(out);
    std::vector<std::string> printed;
    printed.push_back(run(shell, "load " VESK_SHELL_TRANSCRIPTS "/scene.vsc"));
    printed.push_back(run(shell, "open " + dir + "c" + title + ".gltf cams"));
    printed.push_back(run(shell, "write cams"));
    printed.push_back(run(shell, "write cams " + dir + "d" + title + ".gltf"));
    printed.push_back(run(shell, "save " + dir + "s" + title + ".vsc"));
    printed.push_back(run(shell, "load " + dir + "s" + title + ".vsc"));
    printed.push_back(run(shell, "docs"));
    printed.push_back(run(shell, "close cams"));
    for (const auto& text : printed) {
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    }
    EXPECT_NE(printed[2].find("\\x1b]0;t\\x07"), std::string::npos) << printed[2];
    std::filesystem::remove_all(dir);
}
