// SPDX-License-Identifier: Apache-2.0
// The example host: a command interpreter that installs a Scene and the
// global selection, registers two reference runtimes ("ref" with separator
// '|' and "nested" with '/', hung below a gateway of the first), and lets a
// person or a script work with the scene through the Vesk library only:
// paths from PathString, items from Hierarchy::createItem, interfaces from
// the factories, edits as undoable commands on an undo stack the shell keeps,
// and a log of what its observers heard.
//
// Commands are one per line; `help` lists them, `help <command>` shows the
// usage and an example. A failing command prints one line
// "error: <command> '<argument>': <reason>" to the error stream and changes
// nothing: scene, selection and undo history stay as they were. A script
// stops at the first failing line unless Options::stopOnError is off. A line
// starting with "!" is expected to fail (its error is printed, and it is a
// failure of the script if it succeeds). Text that comes from files (names,
// types, attribute values, documentation, metadata) is printed with its
// control bytes escaped, as typed text is.
//
// Relative file names (load, save, open, write) are taken relative to the
// current directory, whether the commands come from a script file, standard
// input, -c or a terminal.
//
// Undo and redo also put back the selection the command changed (a delete
// re-selects what it deleted on undo). Unsaved state is kept per document
// (the reference scenes, each mounted document): an undo step belongs to the
// documents whose items it changed. On a terminal the shell asks before
// `quit`, `load`, `new`, `generate` or `close` throws away unsaved edits;
// scripts and piped input are never asked. Shell::interrupt (Ctrl-C) stops
// the running command where it can, with nothing changed.
//
// Costs: a command on n selected items is O(n) in the shell (plus what the
// runtime's edits cost); keeping the selection in step with renames, moves
// and deletes is O(depth) per selected item and change.
//
// Extending: another file adds commands with registerCommand() before the
// Shell is made (see CommandEntry); they get the same argument checks, help,
// completion, error format and undo stack as the built-in ones.
#pragma once

#include <vesk/rtid.h>
#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace VeskRef {
class Runtime;
}

namespace VeskShell {

// Thrown by a command to fail; printed as one line
// "error: <command> '<argument>': <reason>" (no quotes part when the
// argument is empty). The command must have changed nothing.
struct CommandError {
    std::string command, argument, reason;
};

// What a command sees of the shell.
class CommandContext {
public:
    virtual ~CommandContext() = default;
    virtual std::ostream& out() = 0;
    // Where a command confirms what it did ("saved ..."): out(), or nothing
    // with Options::quiet.
    virtual std::ostream& note() { return out(); }
    // Whether the output goes to a person (Options::terminal): listings are
    // cut short there.
    virtual bool terminal() const { return false; }
    // `name` as the file commands open it (relative to the base directory
    // when one is set, else as given).
    virtual std::string fileName(const std::string& name) const = 0;
    // The reference runtimes ("ref" first).
    virtual const std::vector<std::shared_ptr<VeskRef::Runtime>>& runtimes() const = 0;
    // The item at a path string; throws CommandError (command `cmd`, the
    // text as argument) with a hint when the text is no path or names nothing.
    virtual Vesk_v3::SceneItem::Ptr item(const std::string& cmd, const std::string& text) const = 0;
    // The selected items (topmost only: none below another selected item);
    // throws CommandError when nothing is selected.
    virtual Vesk_v3::SceneItemList selected(const std::string& cmd,
                                            bool topmostOnly = false) const = 0;
    // Before a command replaces the whole document: on a terminal, with
    // unsaved edits, asks the person; false means "keep them" and the
    // command returns without doing anything. Scripts always get true.
    virtual bool confirmDiscard(const std::string& what) = 0;
    // After a command replaced the whole document (loaded, generated,
    // opened): clears the selection and the undo history, marks it saved.
    virtual void documentReplaced() = 0;
    // After the reference scenes were written (save): their edits are saved;
    // the edits of mounted documents stay unsaved.
    virtual void markSaved() = 0;
    // Unsaved state per document: a mounted document is named by its
    // runtime's id (Mount::runtime), the reference scenes by 0. An edit
    // belongs to the documents whose items it changed.
    virtual bool modified(Vesk_v3::Rtid document) const {
        (void)document;
        return false;
    }
    // After a mounted document was written (write): its edits are saved.
    virtual void markSaved(Vesk_v3::Rtid document) { (void)document; }
    // Before a mounted document is closed: like confirmDiscard, asked only
    // when that document has unsaved edits.
    virtual bool confirmDiscard(const std::string& what, Vesk_v3::Rtid document) {
        (void)what;
        (void)document;
        return true;
    }
    // Before a write would replace a file that changed on disk since the
    // shell read or wrote it: on a terminal asks the person (`question`);
    // scripts get false, so that nobody's work is overwritten unasked.
    virtual bool confirmOverwrite(const std::string& question) {
        (void)question;
        return false;
    }
    // Whether the questions above reach a person.
    virtual bool asks() const { return false; }
    // After a mounted document was closed: the undo entries that edited it
    // go (the whole history when one of them also edited another document).
    virtual void documentClosed(Vesk_v3::Rtid document) { (void)document; }
    // Before a mounted runtime goes: its items leave the selection.
    virtual void clearSelectionOf(Vesk_v3::Rtid runtime) { (void)runtime; }
    // Puts an edit that has been executed on the undo stack (clears redo);
    // `batched`: undo and redo run under one notification guard.
    virtual void pushEdit(const std::string& text, const Vesk_v3::UndoableCommand::Ptr& cmd,
                          bool batched) = 0;
    // Adds top-level items that `tree`, `count`, `select -name` and path
    // completion walk after the reference runtime's (for example a runtime
    // an extension opened); `name` replaces an earlier source of that name.
    // The shell drops `roots`, and what it holds, before its runtimes when
    // it closes.
    virtual void setRootSource(const std::string& name,
                               std::function<Vesk_v3::SceneItemList()> roots) = 0;

    // A runtime an extension mounted below an item of a reference runtime
    // (a glTF document below its gateway node).
    struct Mount {
        std::string name;          // named in error lines
        Vesk_v3::Rtid runtime = 0; // the mounted runtime
        Vesk_v3::Path gateway;     // the item it hangs below
        // One command that deletes many of its items (not yet executed),
        // refused as a whole with std::invalid_argument; unset: `delete`
        // asks each item's SceneItemOps.
        std::function<Vesk_v3::UndoableCommand::Ptr(const Vesk_v3::SceneItemList&)> deleteItems;
    };
    // Lists the mounts when the shell needs them: `delete` puts the
    // selected items of each mount into one deleteItems command, and
    // delete, rename, parent, group, ungroup, menu Delete/Group/Ungroup,
    // undo and redo refuse to move or remove a gateway (the document would
    // be orphaned). Replaces an earlier source; the shell drops it with the
    // root sources.
    virtual void setMountSource(std::function<std::vector<Mount>()> mounts) = 0;
    // Runs when load, new or generate has replaced the scenes, before their
    // count is printed: the extension closes everything it mounted, whatever
    // became of the gateways (a loaded file may hold a node of the same name
    // at the same path). Replaces an earlier hook; dropped with the root
    // sources.
    virtual void setReplaceHook(std::function<void()> hook) { (void)hook; }
    // Lines an extension keeps in scene files (a mounted document's name,
    // gateway and file): `write` gives them when save or dump writes the
    // scenes, and they go in as comments "# vesk-shell: <line>" before the
    // closing `end`, which the loader skips; `read` gets them back after
    // load has replaced the scenes (and the replace hook ran) and returns
    // what it could not restore, printed as warnings. Replaces earlier ones;
    // dropped with the root sources.
    using RecordWriter = std::function<std::vector<std::string>()>;
    using RecordReader =
        std::function<std::vector<std::string>(const std::vector<std::string>& records)>;
    virtual void setSceneFileRecords(RecordWriter write, RecordReader read) {
        (void)write;
        (void)read;
    }
};

// A command. `args` holds the command's name first, then its words; the
// shell checks minArgs <= args.size() - 1 <= maxArgs before `run` and
// answers "usage: <usage>" otherwise.
struct CommandEntry {
    enum class Complete { Nothing, Paths, Files, NodeTypes, Commands };
    std::string name;
    std::string usage;   // "load <file>"
    std::string help;    // one line: what it does
    std::string example; // one line a person can type
    std::size_t minArgs = 0;
    std::size_t maxArgs = 0;
    Complete complete = Complete::Nothing; // what Tab offers for the arguments
    std::function<void(CommandContext&, const std::vector<std::string>&)> run;
};

// Adds a command to every Shell made afterwards. Throws
// std::invalid_argument if the name is taken (by a built-in command too).
// Example (a file of its own, called from main() before the Shell is made):
//     VeskShell::registerCommand({"open", "open <file> [name]", "open a glTF file",
//         "open duck.gltf", 1, 2, VeskShell::CommandEntry::Complete::Files,
//         [](VeskShell::CommandContext& c, const std::vector<std::string>& a) { ... }});
void registerCommand(CommandEntry entry);

// Adds a step to the making of every Shell made afterwards: it runs at the
// end of the constructor with the new shell's context, so an extension can
// set its root source, mount source and records before the first command
// (a scene file loaded first may name its documents).
void registerSetup(std::function<void(CommandContext&)> setup);

class ShellState;

class Shell {
public:
    struct Options {
        bool echo = false;       // Shell::run prints each line after "> " first
        bool stopOnError = true; // Shell::run stops at the first failing line
        bool quiet = false;      // no confirmations of what a command did
        bool terminal = false;   // a person reads: `tree` stops after 200 lines
    };
    // Installs the scene and the global selection and registers the
    // runtimes; the destructor undoes all of it. One Shell at a time.
    // Errors go to `err` (to `out` with the first form).
    explicit Shell(std::ostream& out);
    Shell(std::ostream& out, std::ostream& err);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void setOptions(const Options& options);
    const Options& options() const;

    // Runs the lines of `in` until its end or `quit`, or until the first
    // failing line when Options::stopOnError; a UTF-8 byte order mark at
    // the start is skipped. Interactive: a prompt before each line. Returns
    // false if a command failed unexpectedly (or a "!" line succeeded) or
    // the output could not be written.
    bool run(std::istream& in, bool interactive);
    // Reads a script file for run(): a regular file up to 1 GiB. Returns an
    // empty string or the reason it cannot be read ("it is a directory").
    static std::string readScript(const std::string& file, std::string& text);
    // Runs one line; returns whether it went as expected.
    bool execute(const std::string& line);
    // Whether `quit` was given.
    bool finished() const;
    // Relative file names of the file commands are taken from here; empty
    // (the default): the current directory.
    void setBaseDirectory(const std::string& directory);

    // --- For a terminal front end (lineEditor.h) ----------------------------
    // The one-line hint shown at start-up on a terminal.
    std::string greeting() const;
    // The question asked before unsaved edits are discarded: gets the
    // question, returns whether to go on. Unset (the default): never asked.
    void setConfirm(std::function<bool(const std::string& question)> confirm);
    // Whether any document (the reference scenes or a mounted one) has
    // edits since it was last saved, loaded or replaced.
    bool modified() const;
    // Sets what Ctrl-C sets: the running command stops where it can and
    // fails with nothing changed. Safe to call from a signal handler.
    static void interrupt();
    // Whether an interrupt is set and not yet taken (a new line clears it).
    static bool interruptPending();
    // Drops a pending interrupt (a front end that used it to cancel a line).
    static void clearInterrupt();
    // Whether Tab should end `word` (one of complete()'s answers) with a
    // blank: not after an item that has children or a directory.
    bool completionEnds(const std::string& word) const;
    // The word complete() completes: the last word of `line` as the shell
    // reads it (quotes removed). A front end replaces what was typed of it
    // by the typed text plus the rest of an answer, so that what was typed
    // ("../", a quote) stays as it was.
    std::string completionWord(const std::string& line) const;
    // Completions of the word that ends `line` (the text before the
    // cursor): command names for the first word, then what the command
    // takes (paths, files, node types). Each is the whole word.
    std::vector<std::string> complete(const std::string& line) const;

private:
    std::unique_ptr<ShellState> fState;
};

} // namespace VeskShell
