#include "shell.h"

#include "gltfCommands.h"
#include "refRuntime.h"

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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace Vesk_v3;

namespace VeskShell {

namespace {

// A failed command: printed as one line, after everything it did was undone.
struct CommandError {
    std::string command, argument, reason;
};

std::string pathText(const Path& p) {
    return PathString::string(p);
}
std::string itemText(const SceneItem::Ptr& item) {
    return item ? pathText(item->path()) : std::string("(none)");
}

std::string num(double v) {
    if (std::fabs(v) < 1e-9) v = 0; // rounding noise reads as zero
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string vec(const Vector3d& v) {
    return "(" + num(v.x()) + ", " + num(v.y()) + ", " + num(v.z()) + ")";
}

bool globMatch(const char* pattern, const char* text) {
    if (*pattern == '\0') return *text == '\0';
    if (*pattern == '*')
        return globMatch(pattern + 1, text) || (*text != '\0' && globMatch(pattern, text + 1));
    if (*text != '\0' && (*pattern == '?' || *pattern == *text))
        return globMatch(pattern + 1, text + 1);
    return false;
}

// Words separated by blanks; double quotes group.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    bool inQuotes = false, any = false;
    for (char c : line) {
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (any) out.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) out.push_back(w);
    return out;
}

bool toDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

bool toInt(const std::string& s, int& v) {
    double d;
    if (!toDouble(s, d) || d != std::floor(d) || std::fabs(d) > 2147483647.0) return false;
    v = static_cast<int>(d);
    return true;
}

bool toTriple(const std::string& s, double out[3]) {
    std::istringstream in(s);
    std::string part;
    int i = 0;
    while (std::getline(in, part, ',')) {
        if (i == 3 || !toDouble(part, out[i])) return false;
        ++i;
    }
    return i == 3;
}

class CallbackObserver : public Observer {
public:
    explicit CallbackObserver(std::function<void(const Notification&)> fn) : fFn(std::move(fn)) {}
    void operator()(const Notification& n) override { fFn(n); }

private:
    std::function<void(const Notification&)> fFn;
};

const char* sceneOpName(SceneCompositeNotification::OpType t) {
    switch (t) {
    case SceneCompositeNotification::ObjectAddOp:
        return "ObjectAdd";
    case SceneCompositeNotification::ObjectDeleteOp:
        return "ObjectDelete";
    case SceneCompositeNotification::ObjectPostDeleteOp:
        return "ObjectPostDelete";
    case SceneCompositeNotification::ObjectPreDeleteOp:
        return "ObjectPreDelete";
    case SceneCompositeNotification::ObjectDestroyedOp:
        return "ObjectDestroyed";
    case SceneCompositeNotification::ObjectRenameOp:
        return "ObjectRename";
    case SceneCompositeNotification::ObjectReparentOp:
        return "ObjectReparent";
    case SceneCompositeNotification::ObjectPathAddOp:
        return "ObjectPathAdd";
    case SceneCompositeNotification::ObjectPathRemoveOp:
        return "ObjectPathRemove";
    case SceneCompositeNotification::SubtreeInvalidateOp:
        return "SubtreeInvalidate";
    }
    return "?";
}

struct UndoEntry {
    std::string text;
    UndoableCommand::Ptr cmd;
    bool batched; // several items: undo and redo under one notification guard
};

} // namespace

class ShellState {
public:
    explicit ShellState(std::ostream& out);
    ~ShellState();

    bool execute(const std::string& line);
    std::ostream& output() { return fOut; }
    bool quit = false;
    std::string baseDirectory;

private:
    using Args = std::vector<std::string>;
    using Handler = void (ShellState::*)(const Args&);
    struct CommandInfo {
        Handler handler;
        const char* usage;
        const char* help;
    };
    static const std::map<std::string, CommandInfo>& commands();

    // --- Helpers --------------------------------------------------------------
    SceneItem::Ptr itemArg(const std::string& cmd, const std::string& arg) const;
    SceneItemList selected(const std::string& cmd, bool topmostOnly = false) const;
    SceneItemList roots() const;
    void walk(const SceneItemList& from, const std::function<bool(const SceneItem::Ptr&, int)>& fn,
              int maxDepth = -1) const;
    void perform(const std::string& cmd, const std::string& text,
                 const std::vector<UndoableCommand::Ptr>& cmds);
    void push(const std::string& text, const UndoableCommand::Ptr& cmd, bool batched);
    void replaceSelection(const SceneItemList& items);
    void fixSelection();
    void watch(const SceneItem::Ptr& item);
    void heard(const std::string& line);
    std::string fileName(const std::string& name) const {
        if (baseDirectory.empty() || name.empty() || name[0] == '/') return name;
        return baseDirectory + "/" + name;
    }
    void logNotification(const Notification& n);

    // --- Commands ---------------------------------------------------------------
    void cmdHelp(const Args& a);
    void cmdLoad(const Args& a);
    void cmdSave(const Args& a);
    void cmdDump(const Args& a);
    void cmdGenerate(const Args& a);
    void cmdCount(const Args& a);
    void cmdTree(const Args& a);
    void cmdRuntimes(const Args& a);
    void cmdSelect(const Args& a);
    void cmdDeselect(const Args& a);
    void cmdClear(const Args& a);
    void cmdSelection(const Args& a);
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

    std::ostream& fOut;
    std::vector<VeskRef::Runtime::Ptr> fRuntimes;
    std::unique_ptr<GltfCommands> fGltf; // open/write/docs (gltfCommands.h)
    std::shared_ptr<ObservableSelection> fSelection;
    std::vector<Observer::Ptr> fObservers;
    Observer::Ptr fItemObserver;
    std::vector<UndoEntry> fUndo, fRedo;
    std::vector<std::string> fLog;
    bool fLogAuto = false;
    // Path changes heard during the current command, to keep the selection valid.
    std::vector<std::pair<Path, Path>> fMoved; // previous path -> new path
    std::vector<Path> fDeleted;
};

// --- Set-up ----------------------------------------------------------------------------

ShellState::ShellState(std::ostream& out) : fOut(out) {
    Scene::initializeInstance(std::make_shared<Scene>());
    fSelection = std::make_shared<ObservableSelection>();
    GlobalSelection::initializeInstance(fSelection);
    fRuntimes.push_back(VeskRef::Runtime::create("ref", '|'));
    fRuntimes.push_back(VeskRef::Runtime::create("nested", '/'));
    fGltf = std::make_unique<GltfCommands>(fOut, fRuntimes.front(),
                                           [this](const std::string& f) { return fileName(f); });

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
    fGltf.reset();
    fRuntimes.clear();
    GlobalSelection::initializeInstance(nullptr);
    Scene::initializeInstance(nullptr);
}

void ShellState::heard(const std::string& line) {
    fLog.push_back(line);
}

void ShellState::logNotification(const Notification& n) {
    if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
        heard("scene: batch of " + std::to_string(c->size()));
        for (const auto& op : *c) {
            std::string line = std::string("  ") + sceneOpName(op.opType) + " " + pathText(op.path);
            if (op.opType == SceneCompositeNotification::ObjectRenameOp ||
                op.opType == SceneCompositeNotification::ObjectReparentOp) {
                line += " -> " + itemText(op.item);
                fMoved.emplace_back(op.path, op.item->path());
            }
            if (op.opType == SceneCompositeNotification::ObjectDeleteOp ||
                op.opType == SceneCompositeNotification::ObjectPostDeleteOp)
                fDeleted.push_back(op.path);
            heard(line);
        }
    } else if (const auto* add = dynamic_cast<const ObjectAdd*>(&n)) {
        heard("scene: ObjectAdd " + itemText(add->item()));
    } else if (const auto* del = dynamic_cast<const ObjectPostDelete*>(&n)) {
        heard("scene: ObjectPostDelete " + pathText(del->path()));
        fDeleted.push_back(del->path());
    } else if (const auto* ren = dynamic_cast<const ObjectRename*>(&n)) {
        heard("scene: ObjectRename " + pathText(ren->previousPath()) + " -> " +
              itemText(ren->item()));
        fMoved.emplace_back(ren->previousPath(), ren->item()->path());
    } else if (const auto* rep = dynamic_cast<const ObjectReparent*>(&n)) {
        heard("scene: ObjectReparent " + pathText(rep->previousPath()) + " -> " +
              itemText(rep->item()));
        fMoved.emplace_back(rep->previousPath(), rep->item()->path());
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
        heard("selection: " + std::to_string(fSelection->size()) + " item(s)");
    }
}

// --- Running lines -----------------------------------------------------------------------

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
            fOut << "error: !: no command follows\n";
            return true; // a failure, as the ! announced
        }
        line = line.substr(command);
    }
    const Args args = words(line);
    if (args.empty()) return true;
    fMoved.clear();
    fDeleted.clear();
    bool ok = true;
    try {
        const auto it = commands().find(args[0]);
        if (it == commands().end() && fGltf->handles(args[0]))
            fGltf->run(args);
        else if (it == commands().end())
            throw CommandError{args[0].empty() ? "\"\"" : args[0], "",
                               "unknown command (try help)"};
        else
            (this->*(it->second.handler))(args);
    } catch (const CommandError& e) {
        fOut << "error: " << e.command << (e.argument.empty() ? "" : " '" + e.argument + "'")
             << ": " << e.reason << "\n";
        ok = false;
    } catch (const std::exception& e) {
        fOut << "error: " << args[0] << ": " << e.what() << "\n";
        ok = false;
    }
    fixSelection();
    if (fLogAuto && !fLog.empty()) {
        for (const auto& l : fLog)
            fOut << "  heard " << l << "\n";
        fLog.clear();
    }
    if (expectFailure && ok) {
        fOut << "error: " << args[0] << ": expected to fail, but succeeded\n";
        return false;
    }
    return expectFailure ? true : ok;
}

// --- Helpers --------------------------------------------------------------------------------

SceneItem::Ptr ShellState::itemArg(const std::string& cmd, const std::string& arg) const {
    Path path;
    try {
        path = PathString::path(arg);
    } catch (const EmptyPathSegment& e) {
        throw CommandError{cmd, arg, std::string("EmptyPathSegment: ") + e.what()};
    } catch (const InvalidPathComponentSeparator& e) {
        throw CommandError{cmd, arg, std::string("InvalidPathComponentSeparator: ") + e.what()};
    } catch (const InvalidPath& e) {
        throw CommandError{cmd, arg, std::string("InvalidPath: ") + e.what()};
    }
    if (path.empty()) throw CommandError{cmd, arg, "empty path"};
    const auto item = Hierarchy::createItem(path);
    if (!item) throw CommandError{cmd, arg, "no item at that path"};
    return item;
}

SceneItemList ShellState::selected(const std::string& cmd, bool topmostOnly) const {
    SceneItemList items;
    for (const auto& item : *fSelection)
        if (!topmostOnly || !fSelection->containsAncestor(item->path())) items.push_back(item);
    if (items.empty()) throw CommandError{cmd, "", "nothing is selected"};
    return items;
}

SceneItemList ShellState::roots() const {
    return fRuntimes.front()->rootItems();
}

void ShellState::walk(const SceneItemList& from,
                      const std::function<bool(const SceneItem::Ptr&, int)>& fn,
                      int maxDepth) const {
    // Depth first without recursion: a million-deep chain walks too.
    std::vector<std::pair<SceneItem::Ptr, int>> stack;
    for (auto it = from.rbegin(); it != from.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        auto [item, depth] = stack.back();
        stack.pop_back();
        if (!fn(item, depth)) return;
        if (maxDepth >= 0 && depth >= maxDepth) continue;
        const auto h = Hierarchy::hierarchy(item);
        if (!h) continue;
        const SceneItemList children = h->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, depth + 1);
    }
}

void ShellState::push(const std::string& text, const UndoableCommand::Ptr& cmd, bool batched) {
    fUndo.push_back({text, cmd, batched});
    fRedo.clear();
}

// Executes every command; if one throws, undoes those already run, so that
// nothing is half-applied. Several commands run under one notification guard
// and go on the undo stack as one composite.
void ShellState::perform(const std::string& cmd, const std::string& text,
                         const std::vector<UndoableCommand::Ptr>& cmds) {
    if (cmds.empty()) throw CommandError{cmd, "", "nothing to do"};
    const bool batched = cmds.size() > 1;
    auto composite = std::make_shared<CompositeUndoableCommand>();
    std::unique_ptr<NotificationGuard> guard;
    if (batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
    try {
        for (const auto& c : cmds) {
            if (!c) throw CommandError{cmd, "", "the runtime offers no command for this"};
            c->execute();
            composite->append(c);
        }
    } catch (...) {
        composite->undo();
        throw;
    }
    guard.reset();
    push(text, batched ? composite : cmds.front(), batched);
    fOut << text << "\n";
}

void ShellState::replaceSelection(const SceneItemList& items) {
    Selection s;
    for (const auto& item : items)
        s.append(item);
    SelectionReplaceWith::createAndExecute(fSelection, s);
    for (const auto& item : items)
        watch(item);
}

// A host keeps its selection in step with the scene: renamed and moved items
// are replaced by their new items, deleted ones are dropped.
void ShellState::fixSelection() {
    if (fMoved.empty() && fDeleted.empty()) return;
    SceneItemList items;
    bool changed = false;
    for (const auto& item : *fSelection) {
        Path p = item->path();
        for (const auto& [previous, now] : fMoved)
            if (p == previous || p.startsWith(previous)) p = p.reparent(previous, now);
        bool gone = false;
        for (const auto& d : fDeleted)
            if (p == d || p.startsWith(d)) gone = true;
        const auto fresh = gone ? nullptr : Hierarchy::createItem(p);
        if (!fresh || p != item->path()) changed = true;
        if (fresh) items.push_back(fresh);
    }
    fMoved.clear();
    fDeleted.clear();
    if (changed) replaceSelection(items);
}

void ShellState::watch(const SceneItem::Ptr& item) {
    Transform3d::addObserver(item, fItemObserver);
    if (Camera::camera(item)) Camera::addObserver(item, fItemObserver);
}

// --- Commands -----------------------------------------------------------------------------

const std::map<std::string, ShellState::CommandInfo>& ShellState::commands() {
    static const std::map<std::string, CommandInfo> table = {
        {"help", {&ShellState::cmdHelp, "help", "list the commands"}},
        {"load",
         {&ShellState::cmdLoad, "load <file>", "load a scene file (clears undo and selection)"}},
        {"save",
         {&ShellState::cmdSave, "save <file>", "write the scenes in the scene file format"}},
        {"dump", {&ShellState::cmdDump, "dump", "print the scenes in the scene file format"}},
        {"generate",
         {&ShellState::cmdGenerate, "generate <n> [fanout]",
          "build a scene of n nodes below |world"}},
        {"count",
         {&ShellState::cmdCount, "count",
          "walk the whole tree through Hierarchy and count the items"}},
        {"tree", {&ShellState::cmdTree, "tree [path] [depth]", "list the tree, outliner style"}},
        {"runtimes", {&ShellState::cmdRuntimes, "runtimes", "list the registered runtimes"}},
        {"select",
         {&ShellState::cmdSelect, "select [-add|-subtree|-name] <path|pattern>...",
          "select items"}},
        {"deselect",
         {&ShellState::cmdDeselect, "deselect <path>...", "remove items from the selection"}},
        {"clear", {&ShellState::cmdClear, "clear", "empty the selection"}},
        {"selection",
         {&ShellState::cmdSelection, "selection",
          "show the selection and its closest common ancestor"}},
        {"move",
         {&ShellState::cmdTransform, "move x y z", "set the translation of the selected items"}},
        {"rotate", {&ShellState::cmdTransform, "rotate x y z", "set the rotation (XYZ, degrees)"}},
        {"scale", {&ShellState::cmdTransform, "scale x y z", "set the scale"}},
        {"pivot", {&ShellState::cmdTransform, "pivot x y z", "set the rotate pivot"}},
        {"shear", {&ShellState::cmdTransform, "shear xy xz yz", "set the shear"}},
        {"set",
         {&ShellState::cmdSet, "set <attribute> <value>",
          "set an attribute of the selected items"}},
        {"meta",
         {&ShellState::cmdMeta, "meta <attribute> <key> <value>",
          "set string metadata on an attribute"}},
        {"attrs", {&ShellState::cmdAttrs, "attrs", "list the attributes of the selected items"}},
        {"rename", {&ShellState::cmdRename, "rename <name>", "rename the selected item"}},
        {"duplicate", {&ShellState::cmdDuplicate, "duplicate", "duplicate the selected items"}},
        {"delete", {&ShellState::cmdDelete, "delete", "delete the selected items"}},
        {"group",
         {&ShellState::cmdGroup, "group <name>", "put the selected items into a new group"}},
        {"ungroup",
         {&ShellState::cmdUngroup, "ungroup",
          "move the children of the selected groups up, remove the groups"}},
        {"parent",
         {&ShellState::cmdParent, "parent <path>", "move the selected items under an item"}},
        {"reorder",
         {&ShellState::cmdReorder, "reorder <name>...",
          "reorder the children of the selected item"}},
        {"hide", {&ShellState::cmdVisibility, "hide", "hide the selected items"}},
        {"show", {&ShellState::cmdVisibility, "show", "show the selected items"}},
        {"undo", {&ShellState::cmdUndo, "undo", "undo the last edit"}},
        {"redo", {&ShellState::cmdRedo, "redo", "redo the last undone edit"}},
        {"history", {&ShellState::cmdHistory, "history", "list the undo stack"}},
        {"matrix",
         {&ShellState::cmdMatrix, "matrix [path]", "print world matrices (inclusiveMatrix)"}},
        {"bbox", {&ShellState::cmdBBox, "bbox", "print bounding boxes"}},
        {"camera",
         {&ShellState::cmdCamera, "camera [parameter value]", "show or set camera parameters"}},
        {"menu", {&ShellState::cmdMenu, "menu [entry/entry]", "list or run context menu entries"}},
        {"map", {&ShellState::cmdMap, "map <path>", "map a path to the host's naming and back"}},
        {"log",
         {&ShellState::cmdLog, "log [on|off]",
          "print what the observers heard, or print it after every command"}},
        {"echo", {&ShellState::cmdEcho, "echo <text>", "print text"}},
        {"quit", {&ShellState::cmdQuit, "quit", "leave the shell"}},
    };
    return table;
}

void ShellState::cmdHelp(const Args&) {
    for (const auto& [name, info] : commands()) {
        std::string usage = info.usage;
        usage.resize(std::max<std::size_t>(usage.size(), 48), ' ');
        fOut << "  " << usage << " " << info.help << "\n";
    }
    fGltf->help(fOut);
    fOut << "  paths are path strings such as |world|box or |world|set,/stage/cube\n"
         << "  a line starting with ! is expected to fail\n";
}

void ShellState::cmdLoad(const Args& a) {
    if (a.size() != 2) throw CommandError{a[0], "", "usage: load <file>"};
    std::ifstream in(fileName(a[1]));
    if (!in) throw CommandError{a[0], a[1], "cannot open the file"};
    std::stringstream text;
    text << in.rdbuf();
    try {
        VeskRef::Runtime::load(text.str(), fRuntimes);
    } catch (const std::exception& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    fUndo.clear();
    fRedo.clear();
    fSelection->clear();
    fLog.clear();
    std::size_t n = 0;
    walk(roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; });
    fOut << "loaded " << a[1] << ": " << n << " items\n";
}

void ShellState::cmdSave(const Args& a) {
    if (a.size() != 2) throw CommandError{a[0], "", "usage: save <file>"};
    std::ofstream out(fileName(a[1]));
    if (!out) throw CommandError{a[0], a[1], "cannot write the file"};
    out << VeskRef::Runtime::dump(fRuntimes);
    fOut << "saved " << a[1] << "\n";
}

void ShellState::cmdDump(const Args&) {
    fOut << VeskRef::Runtime::dump(fRuntimes);
}

void ShellState::cmdGenerate(const Args& a) {
    int n = 0, fanout = 10;
    if (a.size() < 2 || a.size() > 3 || !toInt(a[1], n) || n < 0 ||
        (a.size() == 3 && (!toInt(a[2], fanout) || fanout < 1)))
        throw CommandError{a[0], a.size() > 1 ? a[1] : "", "usage: generate <n> [fanout]"};
    fUndo.clear();
    fRedo.clear();
    fSelection->clear();
    for (auto& rt : fRuntimes)
        rt->scene().clear();
    fRuntimes.front()->scene().generate(static_cast<std::size_t>(n), "world",
                                        static_cast<std::size_t>(fanout));
    VeskRef::Runtime::link(fRuntimes);
    fLog.clear();
    fOut << "generated " << n << " nodes below |world\n";
}

void ShellState::cmdCount(const Args&) {
    std::size_t n = 0;
    walk(roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; });
    fOut << n << " items\n";
}

void ShellState::cmdTree(const Args& a) {
    SceneItemList from = roots();
    int maxDepth = -1;
    if (a.size() > 1) from = {itemArg(a[0], a[1])};
    if (a.size() > 2 && (!toInt(a[2], maxDepth) || maxDepth < 0))
        throw CommandError{a[0], a[2], "the depth is a number >= 0"};
    const std::size_t maxLines = 200;
    std::size_t lines = 0, skipped = 0;
    walk(
        from,
        [&](const SceneItem::Ptr& item, int depth) {
            if (lines == maxLines) return ++skipped, true;
            ++lines;
            std::string line(2 * static_cast<std::size_t>(depth), ' ');
            line += item->nodeName();
            if (const auto ui = UIInfoHandler::uiInfoHandler(item->runTimeId())) {
                const Icon icon = ui->treeViewIcon(item);
                if (!icon.text1.empty())
                    line += " (" + icon.text1 + (icon.text2.empty() ? "" : " " + icon.text2) + ")";
                CellInfo cell("", 0, false, false, false, Color3f(), Color3f());
                if (ui->treeViewCellInfo(item, cell) && cell.flag1) line += " [hidden]";
            }
            if (fSelection->contains(item->path())) line += " *";
            fOut << line << "\n";
            return true;
        },
        maxDepth);
    if (skipped) fOut << "... " << skipped << " more items\n";
}

void ShellState::cmdRuntimes(const Args&) {
    std::list<Rtid> ids = RunTimeMgr::instance().getIds();
    ids.sort();
    for (Rtid id : ids) {
        const auto ui = UIInfoHandler::uiInfoHandler(id);
        fOut << id << " " << RunTimeMgr::instance().getName(id) << ": "
             << (ui ? ui->getLongRunTimeLabel() : std::string("(no label)")) << "\n";
    }
}

void ShellState::cmdSelect(const Args& a) {
    if (a.size() < 2) throw CommandError{a[0], "", "usage: select [-add|-subtree|-name] <path>..."};
    const std::string mode = a[1][0] == '-' ? a[1] : "";
    const std::size_t firstArg = mode.empty() ? 1 : 2;
    if (!mode.empty() && mode != "-add" && mode != "-subtree" && mode != "-name")
        throw CommandError{a[0], mode, "unknown option"};
    if (firstArg >= a.size()) throw CommandError{a[0], "", "no path given"};
    SceneItemList items;
    if (mode == "-add")
        for (const auto& item : *fSelection)
            items.push_back(item);
    for (std::size_t i = firstArg; i < a.size(); ++i) {
        if (mode == "-name") {
            walk(roots(), [&](const SceneItem::Ptr& item, int) {
                if (globMatch(a[i].c_str(), item->nodeName().c_str())) items.push_back(item);
                return true;
            });
        } else if (mode == "-subtree") {
            walk({itemArg(a[0], a[i])}, [&](const SceneItem::Ptr& item, int) {
                items.push_back(item);
                return true;
            });
        } else {
            items.push_back(itemArg(a[0], a[i]));
        }
    }
    replaceSelection(items);
    fOut << "selected " << fSelection->size() << " item(s)\n";
}

void ShellState::cmdDeselect(const Args& a) {
    if (a.size() < 2) throw CommandError{a[0], "", "usage: deselect <path>..."};
    std::vector<SceneItem::Ptr> items;
    for (std::size_t i = 1; i < a.size(); ++i)
        items.push_back(itemArg(a[0], a[i]));
    for (const auto& item : items)
        SelectionRemoveItem::createAndExecute(fSelection, item);
    fOut << "selected " << fSelection->size() << " item(s)\n";
}

void ShellState::cmdClear(const Args&) {
    SelectionClear::createAndExecute(fSelection);
    fOut << "selection cleared\n";
}

void ShellState::cmdSelection(const Args&) {
    if (fSelection->empty()) {
        fOut << "selection: (empty)\n";
        return;
    }
    for (const auto& item : *fSelection)
        fOut << "  " << itemText(item) << "\n";
    fOut << "common ancestor: " << itemText(fSelection->closestCommonAncestor()) << "\n";
}

void ShellState::cmdTransform(const Args& a) {
    double v[3];
    if (a.size() != 4 || !toDouble(a[1], v[0]) || !toDouble(a[2], v[1]) || !toDouble(a[3], v[2]))
        throw CommandError{a[0], a.size() > 1 ? a[1] : "", "expected three numbers x y z"};
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& item : items) {
        const auto t = Transform3d::transform3d(item);
        if (!t) throw CommandError{a[0], itemText(item), "the item has no transform"};
        watch(item);
        if (a[0] == "move")
            cmds.push_back(t->translateCmd(v[0], v[1], v[2]));
        else if (a[0] == "rotate")
            cmds.push_back(t->rotateCmd(v[0], v[1], v[2]));
        else if (a[0] == "scale")
            cmds.push_back(t->scaleCmd(v[0], v[1], v[2]));
        else if (a[0] == "pivot")
            cmds.push_back(t->rotatePivotCmd(v[0], v[1], v[2]));
        else
            cmds.push_back(t->shearCmd(v[0], v[1], v[2]));
    }
    perform(a[0],
            a[0] + " " + std::to_string(items.size()) + " item(s) to " +
                vec(Vector3d(v[0], v[1], v[2])),
            cmds);
}

namespace {

// The set command of an attribute for a value given as text; throws
// CommandError when the text does not fit the attribute's type.
UndoableCommand::Ptr setCommand(const std::string& cmd, const Attribute::Ptr& attr,
                                const std::string& text) {
    const std::string type = attr->type();
    const auto bad = [&]() { return CommandError{cmd, text, "not a value of type " + type}; };
    double d[3];
    int i = 0;
    if (type == Attribute::kBool) {
        if (text != "true" && text != "false" && text != "1" && text != "0") throw bad();
        return std::dynamic_pointer_cast<AttributeBool>(attr)->setCmd(text == "true" ||
                                                                      text == "1");
    }
    if (type == Attribute::kInt) {
        if (!toInt(text, i)) throw bad();
        return std::dynamic_pointer_cast<AttributeInt>(attr)->setCmd(i);
    }
    if (type == Attribute::kFloat) {
        if (!toDouble(text, d[0])) throw bad();
        return std::dynamic_pointer_cast<AttributeFloat>(attr)->setCmd(static_cast<float>(d[0]));
    }
    if (type == Attribute::kDouble) {
        if (!toDouble(text, d[0])) throw bad();
        return std::dynamic_pointer_cast<AttributeDouble>(attr)->setCmd(d[0]);
    }
    if (type == Attribute::kString)
        return std::dynamic_pointer_cast<AttributeString>(attr)->setCmd(text);
    if (type == Attribute::kEnumString) {
        const auto e = std::dynamic_pointer_cast<AttributeEnumString>(attr);
        const auto values = e->getEnumValues();
        if (!values.empty() && std::find(values.begin(), values.end(), text) == values.end())
            throw CommandError{cmd, text, "not one of the values of " + attr->name()};
        return e->setCmd(text);
    }
    if (type == Attribute::kGeneric)
        throw CommandError{cmd, attr->name(), "a Generic attribute has no settable value"};
    if (!toTriple(text, d)) throw CommandError{cmd, text, "expected x,y,z for a " + type};
    const auto f = [](double x) { return static_cast<float>(x); };
    if (type == Attribute::kColorFloat3)
        return std::dynamic_pointer_cast<AttributeColorFloat3>(attr)->setCmd(
            Color3f(f(d[0]), f(d[1]), f(d[2])));
    if (type == Attribute::kFloat3)
        return std::dynamic_pointer_cast<AttributeFloat3>(attr)->setCmd(
            Vector3f(f(d[0]), f(d[1]), f(d[2])));
    if (type == Attribute::kDouble3)
        return std::dynamic_pointer_cast<AttributeDouble3>(attr)->setCmd(
            Vector3d(d[0], d[1], d[2]));
    if (type == Attribute::kInt3) {
        int n[3];
        for (int k = 0; k < 3; ++k)
            if (d[k] != std::floor(d[k])) throw bad();
        for (int k = 0; k < 3; ++k)
            n[k] = static_cast<int>(d[k]);
        return std::dynamic_pointer_cast<AttributeInt3>(attr)->setCmd(Vector3i(n[0], n[1], n[2]));
    }
    throw CommandError{cmd, attr->name(), "unknown attribute type " + type};
}

} // namespace

void ShellState::cmdSet(const Args& a) {
    if (a.size() != 3) throw CommandError{a[0], "", "usage: set <attribute> <value>"};
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& item : items) {
        const auto attrs = Attributes::attributes(item);
        const auto attr = attrs ? attrs->attribute(a[1]) : nullptr;
        if (!attr) throw CommandError{a[0], a[1], "no such attribute on " + itemText(item)};
        cmds.push_back(setCommand(a[0], attr, a[2]));
    }
    perform(a[0], "set " + a[1] + " = " + a[2] + " on " + std::to_string(items.size()) + " item(s)",
            cmds);
}

void ShellState::cmdMeta(const Args& a) {
    if (a.size() != 4) throw CommandError{a[0], "", "usage: meta <attribute> <key> <value>"};
    std::vector<UndoableCommand::Ptr> cmds;
    for (const auto& item : selected(a[0])) {
        const auto attrs = Attributes::attributes(item);
        const auto attr = attrs ? attrs->attribute(a[1]) : nullptr;
        if (!attr) throw CommandError{a[0], a[1], "no such attribute on " + itemText(item)};
        cmds.push_back(attr->setMetadataCmd(a[2], Value(a[3])));
    }
    perform(a[0], "metadata " + a[1] + "." + a[2] + " = " + a[3], cmds);
}

void ShellState::cmdAttrs(const Args& a) {
    for (const auto& item : selected(a[0])) {
        fOut << itemText(item) << ":\n";
        const auto attrs = Attributes::attributes(item);
        if (!attrs) continue;
        for (const auto& name : attrs->attributeNames()) {
            const auto attr = attrs->attribute(name);
            fOut << "  " << name << " " << attr->type() << " = " << attr->string();
            if (!attr->documentation().empty()) fOut << "  \"" << attr->documentation() << "\"";
            fOut << "\n";
        }
    }
}

void ShellState::cmdRename(const Args& a) {
    if (a.size() != 2) throw CommandError{a[0], "", "usage: rename <name>"};
    const SceneItemList items = selected(a[0]);
    if (items.size() != 1) throw CommandError{a[0], a[1], "select exactly one item"};
    const auto ops = SceneItemOps::sceneItemOps(items.front());
    if (!ops) throw CommandError{a[0], a[1], "the item cannot be renamed"};
    Rename r;
    try {
        r = ops->renameItemCmd(PathComponent(a[1]));
    } catch (const std::exception& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    push("rename " + itemText(items.front()) + " to " + a[1], r.undoableCommand, false);
    fOut << "renamed to " << itemText(r.item) << "\n";
}

void ShellState::cmdDuplicate(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    auto composite = std::make_shared<CompositeUndoableCommand>();
    SceneItemList copies;
    {
        NotificationGuard guard(Scene::instance());
        try {
            for (const auto& item : items) {
                const auto ops = SceneItemOps::sceneItemOps(item);
                if (!ops) throw CommandError{a[0], itemText(item), "the item cannot be duplicated"};
                const Duplicate d = ops->duplicateItemCmd(); // performed already
                composite->append(d.undoableCommand);
                copies.push_back(d.item);
            }
        } catch (...) {
            composite->undo();
            throw;
        }
    }
    push("duplicate " + std::to_string(items.size()) + " item(s)", composite, true);
    fOut << "duplicated:";
    for (const auto& c : copies)
        fOut << " " << itemText(c);
    fOut << "\n";
    fMoved.clear(); // the selection is replaced anyway
    fDeleted.clear();
    replaceSelection(copies);
}

void ShellState::cmdDelete(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    for (const auto& item : items) {
        const auto ops = SceneItemOps::sceneItemOps(item);
        if (!ops) throw CommandError{a[0], itemText(item), "the item cannot be deleted"};
        cmds.push_back(ops->deleteItemCmd());
    }
    perform(a[0], "delete " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdGroup(const Args& a) {
    if (a.size() != 2) throw CommandError{a[0], "", "usage: group <name>"};
    const SceneItemList items = selected(a[0], true);
    const auto firstHierarchy = Hierarchy::hierarchy(items.front());
    const auto parent = firstHierarchy ? firstHierarchy->parent() : nullptr;
    if (!parent) throw CommandError{a[0], a[1], "top-level items have no parent to group under"};
    const auto parentHierarchy = Hierarchy::hierarchy(parent);
    for (const auto& child : parentHierarchy->children())
        if (child->nodeName() == a[1])
            throw CommandError{a[0], a[1], "the name is already used below " + itemText(parent)};
    auto composite = std::make_shared<CompositeUndoableCommand>();
    SceneItem::Ptr group;
    {
        NotificationGuard guard(Scene::instance());
        try {
            const auto create = parentHierarchy->createGroupCmd(PathComponent(a[1]));
            create->execute();
            composite->append(create);
            for (const auto& child : parentHierarchy->children())
                if (child->nodeName() == a[1]) group = child;
            const auto groupHierarchy = Hierarchy::hierarchy(group);
            for (const auto& item : items) {
                const auto move = groupHierarchy->insertChildCmd(item, nullptr);
                move->execute();
                composite->append(move);
            }
        } catch (const std::exception& e) {
            composite->undo();
            throw CommandError{a[0], a[1], e.what()};
        }
    }
    push("group " + std::to_string(items.size()) + " item(s) into " + a[1], composite, true);
    fOut << "grouped " << items.size() << " item(s) into " << itemText(group) << "\n";
    fMoved.clear();
    fDeleted.clear();
    replaceSelection({group});
}

void ShellState::cmdUngroup(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    for (const auto& item : items)
        cmds.push_back(Hierarchy::hierarchy(item)->ungroupCmd());
    perform(a[0], "ungroup " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdParent(const Args& a) {
    if (a.size() != 2) throw CommandError{a[0], "", "usage: parent <path>"};
    const auto target = itemArg(a[0], a[1]);
    const auto h = Hierarchy::hierarchy(target);
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    try {
        for (const auto& item : items)
            cmds.push_back(h->insertChildCmd(item, nullptr));
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    perform(a[0], "parent " + std::to_string(items.size()) + " item(s) under " + itemText(target),
            cmds);
}

void ShellState::cmdReorder(const Args& a) {
    const SceneItemList items = selected(a[0]);
    if (items.size() != 1) throw CommandError{a[0], "", "select exactly the parent"};
    const auto h = Hierarchy::hierarchy(items.front());
    const SceneItemList children = h->children();
    SceneItemList order;
    for (std::size_t i = 1; i < a.size(); ++i) {
        SceneItem::Ptr found;
        for (const auto& c : children)
            if (c->nodeName() == a[i]) found = c;
        if (!found) throw CommandError{a[0], a[i], "no such child of " + itemText(items.front())};
        order.push_back(found);
    }
    try {
        perform(a[0], "reorder the children of " + itemText(items.front()), {h->reorderCmd(order)});
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], "", e.what()};
    }
}

void ShellState::cmdVisibility(const Args& a) {
    const bool visible = a[0] == "show";
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& item : items) {
        const auto o = Object3d::object3d(item);
        if (!o) throw CommandError{a[0], itemText(item), "the item is no 3D object"};
        cmds.push_back(o->visibleCmd(visible));
    }
    perform(a[0], a[0] + " " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdUndo(const Args& a) {
    if (fUndo.empty()) throw CommandError{a[0], "", "nothing to undo"};
    UndoEntry e = fUndo.back();
    {
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->undo();
    }
    fUndo.pop_back();
    fRedo.push_back(e);
    fOut << "undo: " << e.text << "\n";
}

void ShellState::cmdRedo(const Args& a) {
    if (fRedo.empty()) throw CommandError{a[0], "", "nothing to redo"};
    UndoEntry e = fRedo.back();
    {
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->redo();
    }
    fRedo.pop_back();
    fUndo.push_back(e);
    fOut << "redo: " << e.text << "\n";
}

void ShellState::cmdHistory(const Args&) {
    for (std::size_t i = 0; i < fUndo.size(); ++i)
        fOut << "  " << i + 1 << ". " << fUndo[i].text << "\n";
    for (std::size_t i = fRedo.size(); i-- > 0;)
        fOut << "  (undone) " << fRedo[i].text << "\n";
}

void ShellState::cmdMatrix(const Args& a) {
    const SceneItemList items = a.size() > 1 ? SceneItemList{itemArg(a[0], a[1])} : selected(a[0]);
    for (const auto& item : items) {
        const auto t = Transform3d::transform3d(item);
        if (!t) throw CommandError{a[0], itemText(item), "the item has no transform"};
        const Matrix4d m = t->inclusiveMatrix();
        fOut << itemText(item) << " world matrix:\n";
        for (const auto& row : m.matrix)
            fOut << "  " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                 << num(row[3]) << "\n";
    }
}

void ShellState::cmdBBox(const Args& a) {
    for (const auto& item : selected(a[0])) {
        const auto o = Object3d::object3d(item);
        if (!o) throw CommandError{a[0], itemText(item), "the item is no 3D object"};
        const BBox3d b = o->boundingBox();
        fOut << itemText(item) << " box " << vec(b.min) << " to " << vec(b.max) << "\n";
    }
}

void ShellState::cmdCamera(const Args& a) {
    const SceneItemList items = selected(a[0]);
    struct Param {
        const char* name;
        float (Camera::*get)() const;
        UndoableCommand::Ptr (Camera::*cmd)(float);
    };
    static const Param params[] = {
        {"horizontalAperture", &Camera::horizontalAperture, &Camera::horizontalApertureCmd},
        {"verticalAperture", &Camera::verticalAperture, &Camera::verticalApertureCmd},
        {"horizontalApertureOffset", &Camera::horizontalApertureOffset,
         &Camera::horizontalApertureOffsetCmd},
        {"verticalApertureOffset", &Camera::verticalApertureOffset,
         &Camera::verticalApertureOffsetCmd},
        {"fStop", &Camera::fStop, &Camera::fStopCmd},
        {"focalLength", &Camera::focalLength, &Camera::focalLengthCmd},
        {"focusDistance", &Camera::focusDistance, &Camera::focusDistanceCmd},
        {"nearClipPlane", &Camera::nearClipPlane, &Camera::nearClipPlaneCmd},
        {"farClipPlane", &Camera::farClipPlane, &Camera::farClipPlaneCmd},
    };
    std::vector<Camera::Ptr> cameras;
    for (const auto& item : items) {
        auto c = Camera::camera(item);
        if (!c) throw CommandError{a[0], itemText(item), "the item is no camera"};
        cameras.push_back(c);
    }
    if (a.size() == 1) {
        for (const auto& c : cameras) {
            fOut << itemText(c->sceneItem()) << ":";
            for (const auto& p : params)
                fOut << " " << p.name << "=" << num(((*c).*p.get)());
            fOut << " projection="
                 << (c->projection() == Camera::Orthographic ? "orthographic" : "perspective")
                 << "\n";
        }
        return;
    }
    if (a.size() != 3) throw CommandError{a[0], "", "usage: camera [parameter value]"};
    std::vector<UndoableCommand::Ptr> cmds;
    if (a[1] == "projection") {
        if (a[2] != "perspective" && a[2] != "orthographic")
            throw CommandError{a[0], a[2], "perspective or orthographic"};
        for (const auto& c : cameras)
            cmds.push_back(c->projectionCmd(a[2] == "orthographic" ? Camera::Orthographic
                                                                   : Camera::Perspective));
    } else {
        const Param* param = nullptr;
        for (const auto& p : params)
            if (a[1] == p.name) param = &p;
        if (!param) throw CommandError{a[0], a[1], "unknown camera parameter"};
        double v;
        if (!toDouble(a[2], v)) throw CommandError{a[0], a[2], "not a number"};
        for (const auto& c : cameras) {
            watch(c->sceneItem());
            cmds.push_back(((*c).*param->cmd)(static_cast<float>(v)));
        }
    }
    perform(a[0], "camera " + a[1] + " = " + a[2], cmds);
}

void ShellState::cmdMenu(const Args& a) {
    const SceneItemList items = selected(a[0]);
    const auto ops = ContextOps::contextOps(items.front());
    if (!ops) throw CommandError{a[0], "", "the item has no context menu"};
    ContextOps::ItemPath path;
    if (a.size() > 1) {
        std::istringstream in(a[1]);
        std::string part;
        while (std::getline(in, part, '/'))
            path.push_back(part);
    }
    const ContextOps::Items entries = ops->getItems(path);
    if (!entries.empty()) {
        for (const auto& e : entries) {
            if (e.separator) {
                fOut << "  ----\n";
                continue;
            }
            fOut << "  " << e.label << (e.flag1 ? " >" : "") << (e.flag2 ? "" : " (disabled)")
                 << (e.flag3 ? " (checked)" : "") << "\n";
        }
        return;
    }
    const auto cmd = ops->doOpCmd(path);
    if (!cmd) throw CommandError{a[0], a.size() > 1 ? a[1] : "", "no such menu entry"};
    perform(a[0], "menu " + a[1] + " on " + itemText(items.front()), {cmd});
}

void ShellState::cmdMap(const Args& a) {
    if (a.size() != 2) throw CommandError{a[0], "", "usage: map <path>"};
    const auto item = itemArg(a[0], a[1]);
    const auto m = PathMappingHandler::pathMappingHandler(item);
    if (!m) throw CommandError{a[0], a[1], "the runtime maps no paths"};
    const Path host = m->toHost(item->path());
    fOut << pathText(item->path()) << " -> host " << pathText(host) << " -> "
         << pathText(m->fromHost(host)) << "\n";
}

void ShellState::cmdLog(const Args& a) {
    if (a.size() > 1) {
        if (a[1] != "on" && a[1] != "off") throw CommandError{a[0], a[1], "on or off"};
        fLogAuto = a[1] == "on";
        return;
    }
    if (fLog.empty()) fOut << "(nothing heard)\n";
    for (const auto& l : fLog)
        fOut << "  heard " << l << "\n";
    fLog.clear();
}

void ShellState::cmdEcho(const Args& a) {
    for (std::size_t i = 1; i < a.size(); ++i)
        fOut << (i > 1 ? " " : "") << a[i];
    fOut << "\n";
}

void ShellState::cmdQuit(const Args&) {
    quit = true;
}

// --- Shell --------------------------------------------------------------------------------

Shell::Shell(std::ostream& out) : fState(std::make_unique<ShellState>(out)) {}
Shell::~Shell() = default;

bool Shell::execute(const std::string& line) {
    return fState->execute(line);
}
bool Shell::finished() const {
    return fState->quit;
}
void Shell::setBaseDirectory(const std::string& directory) {
    fState->baseDirectory = directory;
}

bool Shell::run(std::istream& in, bool interactive) {
    bool ok = true;
    std::string line;
    while (!finished()) {
        if (interactive) fState->output() << "vesk> " << std::flush;
        if (!std::getline(in, line)) break;
        if (!interactive && line.find_first_not_of(" \t\r") != std::string::npos)
            fState->output() << "> " << line << "\n";
        ok = execute(line) && ok;
    }
    if (interactive) fState->output() << "\n";
    return ok;
}

} // namespace VeskShell
