// SPDX-License-Identifier: Apache-2.0
// The shell's inside, shared by its source files (not installed, not for
// extensions: those see shell.h only). ShellState is the CommandContext the
// commands run against; each command group lives in a file of its own:
//   shell.cpp            set-up, running a line, undo stack, selection upkeep
//   commandTable.cpp     the built-in command table, registerCommand
//   sessionCommands.cpp  help, log, echo, quit
//   fileCommands.cpp     load, save, dump, new, generate
//   inspectCommands.cpp  count, tree, runtimes, info, attrs, matrix, bbox, map
//   selectCommands.cpp   select, deselect, clear, selection
//   editCommands.cpp     create, move..shear, set, meta, rename, duplicate,
//                        delete, group, ungroup, parent, reorder, hide/show,
//                        camera, menu
//   undoCommands.cpp     undo, redo, history
//   completion.cpp       the greeting and Tab completion
//   text.cpp             words, numbers and printable text
//   files.cpp            reading and writing files safely
#pragma once

#include "shell.h"

#include <vesk/reference/runtime.h>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesNotification.h>
#include <vesk/camera.h>
#include <vesk/cameraNotification.h>
#include <vesk/contextOps.h>
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneNotification.h>
#include <vesk/selection.h>
#include <vesk/selectionNotification.h>
#include <vesk/selectionUndoableCommands.h>
#include <vesk/subject.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dNotification.h>
#include <vesk/uiInfoHandler.h>
#include <vesk/undoableCommand.h>
#include <vesk/value.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

namespace VeskShell {

using namespace Vesk_v3;

using Args = std::vector<std::string>;
using Complete = CommandEntry::Complete;

// --- Text (text.cpp) ----------------------------------------------------------------
// Text for the terminal: names may come from files, so control bytes are
// escaped (printable).
std::string pathText(const Path& p);
std::string itemText(const SceneItem::Ptr& item);
// A number as the shell prints it: 6 significant digits, noise below 1e-9 as 0.
std::string num(double v);
std::string vec(const Vector3d& v);
// '*' any run, '?' one character.
bool globMatch(const std::string& pattern, const std::string& text);
// `pattern` against path text, component by component: '*' and '?' stay
// within one component ("|world|b*" matches |world|box, not |world|box|lid).
bool pathGlobMatch(const std::string& pattern, const std::string& path,
                   const std::string& separators);
// Words separated by blanks; double quotes group.
Args words(const std::string& line);
// `text` with control bytes but tab, the C1 controls U+0080..U+009F and
// every byte that is not part of well-formed UTF-8 written as \xNN, so that
// a line quoting it stays one line and cannot drive the terminal. Every text that comes from a file
// goes through it.
std::string printable(const std::string& text);
// Finite numbers only; false when the text is no such number.
bool toDouble(const std::string& s, double& v);
bool toFloat(const std::string& s, double& v);
bool toInt(const std::string& s, int& v);
bool toTriple(const std::string& s, double out[3]);
const char* sceneOpName(SceneCompositeNotification::OpType t);
// JSON text for --json output: a string (escaped as RFC 8259 asks, control
// characters as \u00XX; bytes that are no UTF-8 read as Latin-1, so the
// document is always valid), a number (null if not finite), [x,y,z], and
// four rows of four.
std::string jsonString(const std::string& text);
std::string jsonNumber(double v);
std::string jsonVec(const Vector3d& v);
std::string jsonMatrix(const Matrix4d& m);
// Removes `option` ("--json") from the words after the command; whether it was there.
bool takeOption(Args& a, const std::string& option);

// --- Files (files.cpp) --------------------------------------------------------------
// Both return an empty string or the reason they failed.
std::string writeFileAtomically(const std::string& target, const std::string& text);
std::string readRegularFile(const std::string& path, std::string& text);
// The absolute path of an existing file (links resolved), for messages that
// say which file was written; `path` as given when it cannot be resolved.
std::string fullPath(const std::string& path);

// --- The command table (commandTable.cpp) -------------------------------------------
// The commands registerCommand added.
std::vector<CommandEntry>& extraCommands();
// The steps registerSetup added.
std::vector<std::function<void(CommandContext&)>>& setupSteps();

class CallbackObserver : public Observer {
public:
    explicit CallbackObserver(std::function<void(const Notification&)> fn) : fFn(std::move(fn)) {}
    void operator()(const Notification& n) override { fFn(n); }

private:
    std::function<void(const Notification&)> fFn;
};

struct UndoEntry {
    std::string text;
    UndoableCommand::Ptr cmd;
    bool batched = false; // several items: undo and redo under one notification guard
    // The selection before and after the command, when it changed it.
    bool selectionChanged = false;
    // Kept as items, not path copies: a million selected items cost a
    // million pointers here.
    std::vector<SceneItem::Ptr> selectionBefore, selectionAfter;
    // Which edit this is (unique in the session), and the documents it
    // changed (0: the reference scenes, else a mounted runtime's id).
    std::uint64_t id = 0;
    std::vector<Rtid> documents;
};

// A change of paths heard during a command, in order: the selection follows
// them when the command is done.
struct PathEvent {
    Path from;
    Path to; // empty: deleted
};

class ShellState : public CommandContext {
public:
    ShellState(std::ostream& out, std::ostream& err);
    ~ShellState() override;

    bool execute(const std::string& line);
    bool quit = false;
    std::string baseDirectory;
    std::function<bool(const std::string&)> confirm;
    Shell::Options options;

    // --- CommandContext ---------------------------------------------------------
    std::ostream& out() override { return fOut; }
    std::ostream& note() override { return options.quiet ? fNull : fOut; }
    bool terminal() const override { return options.terminal; }
    bool modified(Rtid document) const override;
    void markSaved(Rtid document) override;
    bool confirmDiscard(const std::string& what, Rtid document) override;
    void documentClosed(Rtid document) override;
    void clearSelectionOf(Rtid runtime) override;
    std::string fileName(const std::string& name) const override {
        if (baseDirectory.empty() || name.empty() || name[0] == '/') return name;
        return baseDirectory + "/" + name;
    }
    const std::vector<VeskRef::Runtime::Ptr>& runtimes() const override { return fRuntimes; }
    SceneItem::Ptr item(const std::string& cmd, const std::string& text) const override;
    // Throws CommandError when typed path text has an empty component.
    void checkComponents(const std::string& cmd, const std::string& text) const;
    SceneItemList selected(const std::string& cmd, bool topmostOnly = false) const override;
    bool confirmDiscard(const std::string& what) override;
    bool confirmOverwrite(const std::string& question) override;
    bool asks() const override { return static_cast<bool>(confirm); }
    void documentReplaced() override;
    void markSaved() override;
    void pushEdit(const std::string& text, const UndoableCommand::Ptr& cmd, bool batched) override;
    void setRootSource(const std::string& name, std::function<SceneItemList()> roots) override;
    void setMountSource(std::function<std::vector<Mount>()> mounts) override {
        fMountSource = std::move(mounts);
    }
    void setReplaceHook(std::function<void()> hook) override { fReplaceHook = std::move(hook); }
    void setSceneFileRecords(RecordWriter write, RecordReader read) override {
        fRecordWriter = std::move(write);
        fRecordReader = std::move(read);
    }
    // The scenes as save and dump write them, with the extensions' records.
    std::string sceneText() const;
    // The scenes were replaced: what extensions mounted closes, then the
    // history and selection go.
    void scenesReplaced() {
        if (fReplaceHook) fReplaceHook();
        documentReplaced();
    }

    bool modified() const;
    std::string greeting() const;
    std::vector<std::string> complete(const std::string& line) const;
    bool completionEnds(const std::string& word) const;
    std::string completionWord(const std::string& line) const;
    // Writes an error line: what was written to out() goes first.
    void error(const std::string& line);
    // Throws CommandError{cmd, "", "interrupted"} when Ctrl-C was pressed.
    static void checkInterrupt(const std::string& cmd);
    static bool interrupted();

    static const std::vector<CommandEntry>& builtinCommands();
    const CommandEntry* findCommand(const std::string& name) const;

private:
    // --- Helpers --------------------------------------------------------------
    SceneItemList roots() const;
    // Depth first; Ctrl-C stops it (CommandError) unless not `interruptible`.
    void walk(const SceneItemList& from, const std::function<bool(const SceneItem::Ptr&, int)>& fn,
              int maxDepth = -1, bool interruptible = true) const;
    void perform(const std::string& cmd, const std::string& text,
                 const std::vector<UndoableCommand::Ptr>& cmds, bool batch = false);
    VeskRef::Runtime::Ptr runtimeOf(const SceneItem::Ptr& item) const;
    std::vector<Mount> mounts() const;
    void keepGateways(const std::string& cmd, const SceneItemList& moved) const;
    const Mount* orphanedMount(const std::vector<Mount>& all) const;
    void replaceSelection(const SceneItemList& items);
    void restoreSelection(const std::vector<SceneItem::Ptr>& items);
    void fixSelection();
    void syncWatches();
    void heard(const std::string& line);
    // The document an edit of runtime `rt` belongs to (0: the reference scenes).
    Rtid documentOf(Rtid rt) const;
    // The id of the newest edit on the undo stack that changed `document` (0: none).
    std::uint64_t lastEdit(Rtid document) const;
    // Undoes the entries above `depth` (after an interrupted command) and drops them.
    void undoAbove(std::size_t depth);
    void logNotification(const Notification& n);
    std::vector<std::string> completePath(const std::string& word) const;
    std::vector<std::string> completeFile(const std::string& word) const;

public:
    // --- Commands ---------------------------------------------------------------
    void cmdHelp(const Args& a);
    void cmdLoad(const Args& a);
    void cmdSave(const Args& a);
    void cmdDump(const Args& a);
    void cmdNew(const Args& a);
    void cmdGenerate(const Args& a);
    void cmdCount(const Args& a);
    void cmdTree(const Args& a);
    void cmdRuntimes(const Args& a);
    void cmdSelect(const Args& a);
    void cmdDeselect(const Args& a);
    void cmdClear(const Args& a);
    void cmdSelection(const Args& a);
    void cmdInfo(const Args& a);
    void cmdCreate(const Args& a);
    void cmdTransform(const Args& a);
    void cmdSet(const Args& a);
    void cmdMeta(const Args& a);
    void cmdAttrs(const Args& a);
    void cmdRename(const Args& a);
    void cmdDuplicate(const Args& a);
    void cmdDelete(const Args& a);
    void cmdGroup(const Args& a);
    void cmdUngroup(const Args& a);
    void cmdParent(const Args& a);
    void cmdReorder(const Args& a);
    void cmdVisibility(const Args& a);
    void cmdUndo(const Args& a);
    void cmdRedo(const Args& a);
    void cmdHistory(const Args& a);
    void cmdMatrix(const Args& a);
    void cmdBBox(const Args& a);
    void cmdCamera(const Args& a);
    void cmdMenu(const Args& a);
    void cmdMap(const Args& a);
    void cmdLog(const Args& a);
    void cmdEcho(const Args& a);
    void cmdQuit(const Args& a);

private:
    std::ostream& fOut;
    std::ostream& fErr;
    // Where note() writes with Options::quiet: a stream without a buffer,
    // which drops what it is given.
    std::ostream fNull{nullptr};
    std::vector<VeskRef::Runtime::Ptr> fRuntimes;
    std::shared_ptr<ObservableSelection> fSelection;
    std::vector<Observer::Ptr> fObservers;
    Observer::Ptr fItemObserver;
    std::vector<UndoEntry> fUndo, fRedo;
    // Per document, the id of its newest edit on the undo stack when it was
    // last saved (absent: none, as after load or new).
    std::unordered_map<Rtid, std::uint64_t> fSavedEdit;
    std::uint64_t fNextEditId = 1;
    // The runtimes whose items the current command changed, as heard.
    std::vector<Rtid> fTouched;
    std::vector<std::pair<std::string, std::function<SceneItemList()>>> fRootSources;
    std::function<std::vector<Mount>()> fMountSource;
    std::function<void()> fReplaceHook;
    RecordWriter fRecordWriter;
    RecordReader fRecordReader;
    // What the observers heard, kept for `log`; bounded, so that a long
    // session with the log off does not grow without end.
    std::vector<std::string> fLog;
    std::size_t fLogDropped = 0;
    static constexpr std::size_t kMaxLog = 10000;
    bool fLogAuto = false;
    // Path changes heard during the current command, to keep the selection valid.
    std::vector<PathEvent> fEvents;
    // Items whose transform (and camera) the shell observes: the first
    // kMaxWatched selected ones (see syncWatches), so that observers of items
    // that left are released.
    struct Watch {
        SceneItem::Ptr item;
        bool camera = false;
    };
    std::unordered_map<Path, Watch> fWatched;
    static constexpr std::size_t kMaxWatched = kMaxLog;
    bool fSelectionDirty = false;
    std::uint64_t fSelectionChanges = 0; // counts the selection notifications heard
    bool fPushed = false;                // the current command put an entry on the undo stack
    bool fReplacedScenes = false;        // the current command replaced the scenes
};

} // namespace VeskShell
