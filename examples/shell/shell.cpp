// SPDX-License-Identifier: Apache-2.0
// The shell's state: set-up, running one line so that a failure changes
// nothing, the undo stack, and keeping the selection and the watched items in
// step with the scene.
#include "shellState.h"

#include <algorithm>
#include <atomic>
#include <istream>
#include <limits>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace VeskShell {

namespace {
// Set by Shell::interrupt (a signal handler, or another thread), cleared
// before each line. Lock-free, so a signal handler may set it.
std::atomic<int> gInterrupted{0};
static_assert(std::atomic<int>::is_always_lock_free, "Shell::interrupt runs in a signal handler");

// The same paths in the same order.
bool samePaths(const std::vector<SceneItem::Ptr>& a, const std::vector<SceneItem::Ptr>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const SceneItem::Ptr& x, const SceneItem::Ptr& y) { return x->path() == y->path(); });
}
} // namespace

// --- Set-up ----------------------------------------------------------------------------

ShellState::ShellState(std::ostream& out, std::ostream& err) : fOut(out), fErr(err) {
    Scene::initializeInstance(std::make_shared<Scene>());
    fSelection = std::make_shared<ObservableSelection>();
    GlobalSelection::initializeInstance(fSelection);
    fRuntimes.push_back(VeskRef::Runtime::create("ref", '|'));
    fRuntimes.push_back(VeskRef::Runtime::create("nested", '/'));

    const auto add = [this](const std::function<bool(const Observer::Ptr&)>& registerFn) {
        auto o = std::make_shared<CallbackObserver>(
            [this](const Notification& n) { logNotification(n); });
        registerFn(o);
        fObservers.push_back(o);
    };
    add([](const Observer::Ptr& o) { return Scene::instance().addObserver(o); });
    add([this](const Observer::Ptr& o) { return fSelection->addObserver(o); });
    add([](const Observer::Ptr& o) { return Object3d::addObserver(o); });
    add([](const Observer::Ptr& o) { return Attributes::addObserver(o); });
    fItemObserver =
        std::make_shared<CallbackObserver>([this](const Notification& n) { logNotification(n); });
}

ShellState::~ShellState() {
    fUndo.clear();
    fRedo.clear();
    fSelection->clear();
    syncWatches();
    // What extensions hold through their root sources (open documents) goes
    // before the runtimes they hang below.
    fRootSources.clear();
    fMountSource = nullptr;
    fReplaceHook = nullptr;
    fRecordWriter = nullptr;
    fRecordReader = nullptr;
    fRuntimes.clear();
    GlobalSelection::initializeInstance(nullptr);
    Scene::initializeInstance(nullptr);
}

// Keeps the first kMaxLog lines, not the latest ones, and counts the rest: after 10,003 lines the
// log shows 10,000 and says that 3 more were heard.
void ShellState::heard(const std::string& line) {
    if (fLog.size() < kMaxLog)
        fLog.push_back(line);
    else
        ++fLogDropped;
}

void ShellState::logNotification(const Notification& n) {
    // What the command changed, for the unsaved state of each document.
    const auto touched = [this](const Path& p) {
        const Rtid rt = p.runTimeId();
        if (std::find(fTouched.begin(), fTouched.end(), rt) == fTouched.end())
            fTouched.push_back(rt);
    };
    if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
        Rtid last = 0;
        for (const auto& op : *c)
            if (op.path.runTimeId() != last) {
                last = op.path.runTimeId();
                touched(op.path);
            }
    } else if (const auto* sn = dynamic_cast<const SceneChanged*>(&n)) {
        touched(sn->changedPath());
    } else if (const auto* v = dynamic_cast<const VisibilityChanged*>(&n)) {
        touched(v->path());
    } else if (const auto* at = dynamic_cast<const AttributeChanged*>(&n)) {
        touched(at->path());
    } else if (const auto* t = dynamic_cast<const Transform3dChanged*>(&n)) {
        if (t->item()) touched(t->item()->path());
    } else if (const auto* cam = dynamic_cast<const CameraChanged*>(&n)) {
        if (cam->item()) touched(cam->item()->path());
    }
    if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
        heard("scene: batch of " + std::to_string(c->size()));
        for (const auto& op : *c) {
            const bool moved = op.opType == SceneCompositeNotification::ObjectRenameOp ||
                               op.opType == SceneCompositeNotification::ObjectReparentOp;
            if (moved) fEvents.push_back({op.path, op.item->path()});
            if (op.opType == SceneCompositeNotification::ObjectDeleteOp ||
                op.opType == SceneCompositeNotification::ObjectPostDeleteOp)
                fEvents.push_back({op.path, Path()});
            if (fLog.size() >= kMaxLog) { // a batch of a million ops: no text nobody sees
                ++fLogDropped;
                continue;
            }
            heard(std::string("  ") + sceneOpName(op.opType) + " " + pathText(op.path) +
                  (moved ? " -> " + itemText(op.item) : std::string()));
        }
    } else if (const auto* add = dynamic_cast<const ObjectAdd*>(&n)) {
        heard("scene: ObjectAdd " + itemText(add->item()));
    } else if (const auto* del = dynamic_cast<const ObjectPostDelete*>(&n)) {
        heard("scene: ObjectPostDelete " + pathText(del->path()));
        fEvents.push_back({del->path(), Path()});
    } else if (const auto* ren = dynamic_cast<const ObjectRename*>(&n)) {
        heard("scene: ObjectRename " + pathText(ren->previousPath()) + " -> " +
              itemText(ren->item()));
        fEvents.push_back({ren->previousPath(), ren->item()->path()});
    } else if (const auto* rep = dynamic_cast<const ObjectReparent*>(&n)) {
        heard("scene: ObjectReparent " + pathText(rep->previousPath()) + " -> " +
              itemText(rep->item()));
        fEvents.push_back({rep->previousPath(), rep->item()->path()});
    } else if (const auto* inv = dynamic_cast<const SubtreeInvalidate*>(&n)) {
        heard("scene: SubtreeInvalidate " + itemText(inv->root()));
    } else if (const auto* t = dynamic_cast<const Transform3dChanged*>(&n)) {
        heard("transform: " + itemText(t->item()));
    } else if (const auto* cam = dynamic_cast<const CameraChanged*>(&n)) {
        heard("camera: " + itemText(cam->item()));
    } else if (const auto* v = dynamic_cast<const VisibilityChanged*>(&n)) {
        heard("visibility: " + pathText(v->path()));
    } else if (const auto* at = dynamic_cast<const AttributeChanged*>(&n)) {
        heard("attribute: " + pathText(at->path()) + " " + at->name());
    } else if (dynamic_cast<const SelectionChanged*>(&n)) {
        fSelectionDirty = true;
        ++fSelectionChanges;
        heard("selection: " + std::to_string(fSelection->size()) + " item(s)");
    }
}

// --- Running lines -----------------------------------------------------------------------

const CommandEntry* ShellState::findCommand(const std::string& name) const {
    // Built-in commands are searched first, but the order decides nothing, since registerCommand
    // refuses a name that is already in use. Null means that the command is unknown.
    for (const auto& c : builtinCommands())
        if (c.name == name) return &c;
    for (const auto& c : extraCommands())
        if (c.name == name) return &c;
    return nullptr;
}

bool ShellState::execute(const std::string& rawLine) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') return true;
    line = line.substr(first);
    const bool expectFailure = line[0] == '!';
    if (expectFailure) {
        const std::size_t command = line.find_first_not_of(" \t", 1);
        if (command == std::string::npos) {
            error("error: !: no command follows");
            return true; // a failure, as the ! announced
        }
        line = line.substr(command);
    }
    const Args args = words(line);
    if (args.empty()) return true;
    fEvents.clear();
    fPushed = false;
    fTouched.clear();
    fReplacedScenes = false;
    gInterrupted = 0;
    const std::size_t undoDepth = fUndo.size();
    // What the command may change, to put back when it fails: the items are
    // cheap to keep, their paths are taken only when needed.
    const std::vector<SceneItem::Ptr> itemsBefore(fSelection->begin(), fSelection->end());
    const std::uint64_t changesBefore = fSelectionChanges;
    bool ok = true;
    std::string failure;
    try {
        // Refused as the scene file refuses them: a NUL would cut every
        // message that quotes the word, an open quote swallows the rest.
        if (line.find('\0') != std::string::npos)
            throw CommandError{args[0], "", "the line holds a NUL byte"};
        if (std::count(line.begin(), line.end(), '"') % 2 != 0)
            throw CommandError{args[0], "", "unterminated quote"};
        const CommandEntry* entry = findCommand(args[0]);
        if (!entry)
            throw CommandError{args[0].empty() ? "\"\"" : args[0], "",
                               "unknown command (try help)"};
        const std::size_t n = args.size() - 1;
        if (n < entry->minArgs) throw CommandError{args[0], "", "usage: " + entry->usage};
        if (n > entry->maxArgs)
            throw CommandError{args[0], args[entry->maxArgs + 1],
                               "unexpected argument; usage: " + entry->usage};
        entry->run(*this, args);
        // Ctrl-C during the command: what it did to the scene and the
        // selection is put back below, as for any failure.
        if (gInterrupted && !fReplacedScenes && (fPushed || fSelectionChanges != changesBefore)) {
            undoAbove(undoDepth);
            throw CommandError{args[0], "", "interrupted; nothing changed"};
        }
    } catch (const CommandError& e) {
        failure = "error: " + (e.command.empty() ? args[0] : e.command) +
                  (e.argument.empty() ? "" : " '" + e.argument + "'") + ": " + e.reason;
        ok = false;
    } catch (const std::bad_alloc&) {
        failure =
            "error: " + args[0] + (args.size() > 1 ? " '" + args[1] + "'" : "") + ": out of memory";
        ok = false;
    } catch (const std::exception& e) {
        failure = "error: " + args[0] + ": " + e.what();
        ok = false;
    }
    if (ok) {
        fixSelection();
        // The documents an edit changed: those heard, else those of the
        // items it was given (an edit nobody reports), else the scenes.
        std::vector<Rtid> documents;
        for (Rtid rt : fTouched)
            documents.push_back(documentOf(rt));
        if (documents.empty())
            for (const auto& it : itemsBefore)
                documents.push_back(documentOf(it->runTimeId()));
        if (documents.empty()) documents.push_back(0);
        std::sort(documents.begin(), documents.end());
        documents.erase(std::unique(documents.begin(), documents.end()), documents.end());
        for (std::size_t i = undoDepth; fPushed && i < fUndo.size(); ++i)
            fUndo[i].documents = documents;
        if (fPushed && !fUndo.empty()) {
            UndoEntry& e = fUndo.back();
            if (fSelectionChanges != changesBefore) {
                e.selectionBefore = itemsBefore;
                e.selectionAfter.assign(fSelection->begin(), fSelection->end());
                e.selectionChanged = !samePaths(e.selectionAfter, e.selectionBefore);
                if (!e.selectionChanged) {
                    e.selectionBefore.clear();
                    e.selectionAfter.clear();
                }
            }
        }
    } else {
        // A failed command changed nothing; the commands undid their work,
        // and here the shell's own state follows.
        fEvents.clear();
        if (fUndo.size() > undoDepth) fUndo.resize(undoDepth);
        if (fSelectionChanges != changesBefore &&
            !samePaths(std::vector<SceneItem::Ptr>(fSelection->begin(), fSelection->end()),
                       itemsBefore))
            restoreSelection(itemsBefore);
        error(printable(failure));
    }
    syncWatches();
    if (fLogAuto && !fLog.empty()) {
        for (const auto& l : fLog)
            fOut << "  heard " << l << "\n";
        if (fLogDropped) fOut << "  ... and " << fLogDropped << " more\n";
        fLog.clear();
        fLogDropped = 0;
    }
    if (expectFailure && ok) {
        error("error: " + printable(args[0]) + ": expected to fail, but succeeded");
        return false;
    }
    return expectFailure ? true : ok;
}

void ShellState::error(const std::string& line) {
    if (&fErr != &fOut) fOut.flush(); // in order where both reach one file
    fErr << line << "\n";
    if (&fErr != &fOut) fErr.flush();
}

bool ShellState::interrupted() {
    return gInterrupted != 0;
}

void ShellState::checkInterrupt(const std::string& cmd) {
    if (gInterrupted) throw CommandError{cmd, "", "interrupted; nothing changed"};
}

void ShellState::undoAbove(std::size_t depth) {
    while (fUndo.size() > depth) {
        UndoEntry& e = fUndo.back();
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->undo();
        guard.reset();
        fUndo.pop_back();
    }
}

// --- Helpers --------------------------------------------------------------------------------

// The library's parser reads "||world" as |world and "|world|" as |world;
// text a person typed with an empty component is more likely a slip, so the
// shell refuses it instead of acting on another item.
void ShellState::checkComponents(const std::string& cmd, const std::string& text) const {
    std::string separators = "/";
    for (const auto& rt : fRuntimes)
        separators += rt->separator();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (separators.find(text[i]) == std::string::npos) continue;
        const bool empty = i + 1 == text.size() || text[i + 1] == ',' ||
                           separators.find(text[i + 1]) != std::string::npos;
        if (empty)
            throw CommandError{cmd, text,
                               "empty path component after the separator at character " +
                                   std::to_string(i + 1) +
                                   " (as in |world|box, one name between "
                                   "separators)"};
    }
}

SceneItem::Ptr ShellState::item(const std::string& cmd, const std::string& arg) const {
    // Where the path text goes wrong, a newcomer mostly needs to know what a
    // path looks like.
    static const std::string hint = "; paths start with a runtime's separator (| or /), as in "
                                    "|world|box, and `tree` lists them";
    checkComponents(cmd, arg);
    Path path;
    try {
        path = PathString::path(arg);
    } catch (const EmptyPathSegment& e) {
        throw CommandError{cmd, arg, std::string("EmptyPathSegment: ") + e.what()};
    } catch (const InvalidPathComponentSeparator& e) {
        throw CommandError{cmd, arg,
                           std::string("InvalidPathComponentSeparator: ") + e.what() + hint};
    } catch (const InvalidPath& e) {
        throw CommandError{cmd, arg, std::string("InvalidPath: ") + e.what() + hint};
    }
    if (path.empty()) throw CommandError{cmd, arg, "empty path"};
    const auto found = Hierarchy::createItem(path);
    if (!found) throw CommandError{cmd, arg, "no item at that path (`tree` lists them)"};
    return found;
}

// With topmostOnly, an item below another selected one is left out: of |a and |a|b only |a stays,
// as moving or deleting |a takes |a|b along. An empty result is an error, so callers may use
// front() without a check.
SceneItemList ShellState::selected(const std::string& cmd, bool topmostOnly) const {
    SceneItemList items;
    for (const auto& it : *fSelection)
        if (!topmostOnly || !fSelection->containsAncestor(it->path())) items.push_back(it);
    if (items.empty()) throw CommandError{cmd, "", "nothing is selected"};
    return items;
}

SceneItemList ShellState::roots() const {
    // Collected anew on each call, because the sources may hold other items by now. The splice
    // moves the list nodes over without copying them.
    SceneItemList out = fRuntimes.front()->rootItems();
    for (const auto& [name, fn] : fRootSources) {
        SceneItemList more = fn();
        out.splice(out.end(), more);
    }
    return out;
}

void ShellState::setRootSource(const std::string& name, std::function<SceneItemList()> roots) {
    for (auto& source : fRootSources)
        if (source.first == name) {
            // An existing source is replaced in place, so it keeps its position among the roots.
            source.second = std::move(roots);
            return;
        }
    fRootSources.emplace_back(name, std::move(roots));
}

void ShellState::walk(const SceneItemList& from,
                      const std::function<bool(const SceneItem::Ptr&, int)>& fn, int maxDepth,
                      bool interruptible) const {
    // Depth first without recursion: a million-deep chain walks too.
    std::vector<std::pair<SceneItem::Ptr, int>> stack;
    for (auto it = from.rbegin(); it != from.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        auto [it, depth] = stack.back();
        stack.pop_back();
        if (interruptible) checkInterrupt("");
        if (!fn(it, depth)) return;
        if (maxDepth >= 0 && depth >= maxDepth) continue;
        const auto h = Hierarchy::hierarchy(it);
        if (!h) continue;
        const SceneItemList children = h->children();
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            stack.emplace_back(*c, depth + 1);
    }
}

void ShellState::pushEdit(const std::string& text, const UndoableCommand::Ptr& cmd, bool batched) {
    UndoEntry e;
    e.text = printable(text); // history prints it
    e.cmd = cmd;
    e.batched = batched;
    e.id = fNextEditId++;
    fUndo.push_back(std::move(e));
    fRedo.clear();
    fPushed = true;
}

Rtid ShellState::documentOf(Rtid rt) const {
    for (const auto& r : fRuntimes)
        if (r->id() == rt) return 0;
    return rt;
}

std::uint64_t ShellState::lastEdit(Rtid document) const {
    for (auto e = fUndo.rbegin(); e != fUndo.rend(); ++e)
        if (std::find(e->documents.begin(), e->documents.end(), document) != e->documents.end())
            return e->id;
    return 0;
}

bool ShellState::modified(Rtid document) const {
    const auto saved = fSavedEdit.find(document);
    return lastEdit(document) != (saved == fSavedEdit.end() ? 0 : saved->second);
}

bool ShellState::modified() const {
    if (modified(Rtid(0))) return true;
    for (const auto& [doc, edit] : fSavedEdit)
        if (modified(doc)) return true;
    for (const auto& e : fUndo)
        for (Rtid doc : e.documents)
            if (modified(doc)) return true;
    return false;
}

void ShellState::markSaved() {
    markSaved(Rtid(0));
}

void ShellState::markSaved(Rtid document) {
    fSavedEdit[document] = lastEdit(document);
}

bool ShellState::confirmDiscard(const std::string& what) {
    // Without unsaved edits the question is skipped. When the user says no, callers simply return,
    // so the command counts as a success that did nothing.
    if (!confirm || !modified()) return true;
    if (confirm("There are unsaved edits. Discard them and " + what + "? [y/N] ")) return true;
    fOut << "kept the edits\n";
    return false;
}

bool ShellState::confirmDiscard(const std::string& what, Rtid document) {
    if (!confirm || !modified(document)) return true;
    if (confirm("There are unsaved edits. Discard them and " + what + "? [y/N] ")) return true;
    fOut << "kept the edits\n";
    return false;
}

bool ShellState::confirmOverwrite(const std::string& question) {
    if (!confirm) return false;
    if (confirm(question)) return true;
    fOut << "kept the file\n";
    return false;
}

void ShellState::clearSelectionOf(Rtid runtime) {
    SceneItemList kept;
    bool changed = false;
    for (const auto& it : *fSelection) {
        if (it->runTimeId() == runtime)
            changed = true;
        else
            kept.push_back(it);
    }
    if (changed) replaceSelection(kept);
    syncWatches(); // no observer stays on the closed runtime's items
}

void ShellState::documentClosed(Rtid document) {
    fReplacedScenes = true; // done: too late for Ctrl-C to take it back
    const auto edits = [document](const UndoEntry& e) {
        return std::find(e.documents.begin(), e.documents.end(), document) != e.documents.end();
    };
    const auto alsoOthers = [&](const UndoEntry& e) { return edits(e) && e.documents.size() > 1; };
    // An edit of the closed document and another one cannot be undone in
    // part: the history goes as a whole. Edits of the closed document alone
    // go; the others do not depend on them.
    if (std::any_of(fUndo.begin(), fUndo.end(), alsoOthers) ||
        std::any_of(fRedo.begin(), fRedo.end(), alsoOthers)) {
        std::vector<Rtid> unsaved;
        for (const auto& e : fUndo)
            for (Rtid doc : e.documents)
                if (doc != document && modified(doc)) unsaved.push_back(doc);
        if (modified(Rtid(0))) unsaved.push_back(0);
        fUndo.clear();
        fRedo.clear();
        fSavedEdit.clear();
        // No edit on the stack can match these: they stay unsaved.
        for (Rtid doc : unsaved)
            fSavedEdit[doc] = std::numeric_limits<std::uint64_t>::max();
        fOut << "the undo history is cleared: an edit in it also changed the closed document\n";
    } else {
        fUndo.erase(std::remove_if(fUndo.begin(), fUndo.end(), edits), fUndo.end());
        fRedo.erase(std::remove_if(fRedo.begin(), fRedo.end(), edits), fRedo.end());
    }
    fSavedEdit.erase(document);
}

void ShellState::documentReplaced() {
    fReplacedScenes = true; // done: too late for Ctrl-C to take it back
    fUndo.clear();
    fRedo.clear();
    fSavedEdit.clear();
    fEvents.clear();
    fSelection->clear();
    fLog.clear();
    fLogDropped = 0;
}

// Null for an item of a runtime that is not in fRuntimes; callers treat such items separately or
// refuse them.
VeskRef::Runtime::Ptr ShellState::runtimeOf(const SceneItem::Ptr& item) const {
    for (const auto& rt : fRuntimes)
        if (rt->id() == item->runTimeId()) return rt;
    return nullptr;
}

std::vector<CommandContext::Mount> ShellState::mounts() const {
    return fMountSource ? fMountSource() : std::vector<Mount>();
}

// Refuses an edit that moves or removes `moved` (and what is below them)
// when that takes a mounted runtime's gateway along: its items would no
// longer be reachable. O(mounts * moved).
void ShellState::keepGateways(const std::string& cmd, const SceneItemList& moved) const {
    for (const auto& m : mounts())
        for (const auto& it : moved)
            if (m.gateway.startsWith(it->path()))
                throw CommandError{cmd, itemText(it),
                                   (it->path() == m.gateway ? "it is the gateway of document "
                                                            : "it holds the gateway of document ") +
                                       m.name + "; close the document first (close " + m.name +
                                       ")"};
}

// The first mount whose gateway no longer exists at its path.
const CommandContext::Mount* ShellState::orphanedMount(const std::vector<Mount>& all) const {
    for (const auto& m : all)
        if (!Hierarchy::createItem(m.gateway)) return &m;
    return nullptr;
}

// Executes every command; if one throws, undoes those already run, so that
// nothing is half-applied. Several commands (or one that edits many items:
// `batch`) run under one notification guard; several go on the undo stack
// as one composite.
void ShellState::perform(const std::string& cmd, const std::string& text,
                         const std::vector<UndoableCommand::Ptr>& cmds, bool batch) {
    if (cmds.empty()) throw CommandError{cmd, "", "nothing to do"};
    const bool batched = batch || cmds.size() > 1;
    auto composite = std::make_shared<CompositeUndoableCommand>();
    std::unique_ptr<NotificationGuard> guard;
    if (batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
    try {
        for (const auto& c : cmds) {
            if (!c) throw CommandError{cmd, "", "the runtime offers no command for this"};
            c->execute();
            composite->append(c);
            checkInterrupt(cmd);
        }
    } catch (...) {
        composite->undo();
        throw;
    }
    guard.reset();
    pushEdit(text, cmds.size() > 1 ? composite : cmds.front(), batched);
    note() << printable(text) << "\n";
}

// The new contents are built aside and moved in (one selection built, one
// notification), rather than through an executing SelectionReplaceWith,
// which copies every path twice and makes every item anew: the shell keeps
// its own undo of the selection.
void ShellState::replaceSelection(const SceneItemList& items) {
    Selection s;
    for (const auto& it : items)
        s.append(it);
    *fSelection = std::move(s);
}

// The items at the paths of `items` that exist now.
void ShellState::restoreSelection(const std::vector<SceneItem::Ptr>& items) {
    SceneItemList now;
    for (const auto& it : items)
        if (auto fresh = Hierarchy::createItem(it->path())) now.push_back(fresh);
    replaceSelection(now);
}

// A host keeps its selection in step with the scene: renamed and moved items
// are replaced by their new items, deleted ones are dropped. The changes are
// looked up by path, so each selected item costs O(depth) look-ups per
// change that concerns it, not one comparison per change.
void ShellState::fixSelection() {
    if (fEvents.empty()) return;
    // For each old path, the positions of its events. They are added in ascending order, which the
    // binary search below relies on.
    std::unordered_map<Path, std::vector<std::size_t>> byPath;
    for (std::size_t i = 0; i < fEvents.size(); ++i)
        byPath[fEvents[i].from].push_back(i);
    SceneItemList items;
    bool changed = false;
    for (const auto& it : *fSelection) {
        Path p = it->path();
        // The position of the first event that may still apply. For a selected |a|x with the
        // events |a to |b and |b to |c: event 0 is found at the ancestor |a and gives |b|x, next
        // becomes 1, event 1 is found at |b and gives |c|x, and after that nothing matches.
        std::size_t next = 0;
        bool gone = false, moved = false;
        for (;;) {
            // The earliest change not yet applied to the path or an ancestor.
            std::size_t best = std::numeric_limits<std::size_t>::max();
            Path at;
            // Looks at the path and then at each ancestor, because renaming or deleting a parent
            // affects what is below it too. The smallest position wins, so that changes are
            // applied in the order they happened.
            for (Path q = p; !q.empty(); q = q.pop()) {
                const auto f = byPath.find(q);
                if (f == byPath.end()) continue;
                const auto j = std::lower_bound(f->second.begin(), f->second.end(), next);
                if (j != f->second.end() && *j < best) {
                    best = *j;
                    at = q;
                }
            }
            if (best == std::numeric_limits<std::size_t>::max()) break;
            const PathEvent& e = fEvents[best];
            // A deletion ends the search: something created later at the same path is another item
            // and does not take its place in the selection.
            if (e.to.empty()) {
                gone = true;
                break;
            }
            // Replaces the front part `at` of the path with its new location and keeps the rest.
            p = p.reparent(at, e.to);
            moved = true;
            // Moves past the event just used, so no event is applied twice and the loop must end,
            // even for a rename there and back.
            next = best + 1;
        }
        if (gone) {
            changed = true;
            continue;
        }
        // Untouched items keep their object, with no look-up.
        if (!moved) {
            items.push_back(it);
            continue;
        }
        changed = true;
        if (auto fresh = Hierarchy::createItem(p)) items.push_back(fresh);
    }
    fEvents.clear();
    // An edit that did not concern the selected items causes no selection notification, and so no
    // selection to record in its undo entry.
    if (changed) replaceSelection(items);
}

// Observes the transforms (and cameras) of the first kMaxWatched selected
// items, in selection order: new ones are added, and the observers of items
// that left them (or whose path changed) are removed, so that the registries
// do not grow with every selection. A bounded number, not every selected
// item: what is heard is there to be printed, and the log keeps kMaxLog
// lines, while watching a million selected items cost more than selecting
// them (an observer registration, a camera look-up and a watch entry each).
void ShellState::syncWatches() {
    if (!fSelectionDirty) return;
    fSelectionDirty = false;
    std::vector<SceneItem::Ptr> watched;
    for (const auto& it : *fSelection) {
        if (watched.size() == kMaxWatched) break;
        watched.push_back(it);
    }
    std::unordered_set<Path> now;
    now.reserve(watched.size());
    for (const auto& it : watched)
        now.insert(it->path());
    for (auto w = fWatched.begin(); w != fWatched.end();) {
        if (now.count(w->first)) {
            ++w;
            continue;
        }
        Transform3d::removeObserver(w->second.item, fItemObserver);
        if (w->second.camera) Camera::removeObserver(w->second.item, fItemObserver);
        w = fWatched.erase(w);
    }
    for (const auto& it : watched) {
        if (fWatched.count(it->path())) continue;
        Watch w{it, Camera::camera(it) != nullptr};
        Transform3d::addObserver(it, fItemObserver);
        if (w.camera) Camera::addObserver(it, fItemObserver);
        fWatched.emplace(it->path(), std::move(w));
    }
}

// --- Shell --------------------------------------------------------------------------------

Shell::Shell(std::ostream& out) : Shell(out, out) {}
Shell::Shell(std::ostream& out, std::ostream& err)
    : fState(std::make_unique<ShellState>(out, err)) {
    for (const auto& step : setupSteps())
        step(*fState);
}
Shell::~Shell() = default;

bool Shell::execute(const std::string& line) {
    return fState->execute(line);
}
bool Shell::finished() const {
    return fState->quit;
}
void Shell::setOptions(const Options& options) {
    fState->options = options;
}
const Shell::Options& Shell::options() const {
    return fState->options;
}
void Shell::setBaseDirectory(const std::string& directory) {
    fState->baseDirectory = directory;
}
std::string Shell::greeting() const {
    return fState->greeting();
}
void Shell::setConfirm(std::function<bool(const std::string&)> confirm) {
    fState->confirm = std::move(confirm);
}
bool Shell::modified() const {
    return fState->modified();
}
void Shell::interrupt() {
    gInterrupted = 1;
}
bool Shell::interruptPending() {
    return gInterrupted != 0;
}
void Shell::clearInterrupt() {
    gInterrupted = 0;
}
std::vector<std::string> Shell::complete(const std::string& line) const {
    return fState->complete(line);
}
std::string Shell::completionWord(const std::string& line) const {
    return fState->completionWord(line);
}
bool Shell::completionEnds(const std::string& word) const {
    return fState->completionEnds(word);
}

std::string Shell::readScript(const std::string& file, std::string& text) {
    return readRegularFile(file, text);
}

bool Shell::run(std::istream& in, bool interactive) {
    bool ok = true;
    bool first = true;
    std::size_t number = 0;
    std::string line;
    std::ostream& out = fState->out();
    while (!finished()) {
        if (interactive) out << "vesk> " << std::flush;
        if (!std::getline(in, line)) {
            if (!gInterrupted) break;
            fState->error("interrupted");
            return false;
        }
        // A byte order mark some editors write is no part of the first command.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        first = false;
        ++number;
        if (fState->options.echo && line.find_first_not_of(" \t\r") != std::string::npos)
            out << "> " << printable(line.substr(0, line.size() - (line.back() == '\r'))) << "\n";
        const bool lineOk = execute(line);
        ok = lineOk && ok;
        if (!out) return false; // the output is gone (a full disk, a closed pipe)
        if (!lineOk && fState->options.stopOnError && !interactive) {
            fState->error("stopped at line " + std::to_string(number) +
                          " (--keep-going runs the lines after a failure)");
            break;
        }
    }
    if (interactive) out << "\n";
    out.flush();
    return ok && static_cast<bool>(out);
}

} // namespace VeskShell
