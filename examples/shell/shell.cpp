// SPDX-License-Identifier: Apache-2.0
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

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Vesk_v3;

namespace VeskShell {

namespace {

using Args = std::vector<std::string>;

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

// '*' any run, '?' one character. Linear in |pattern| * |text| at worst and
// without recursion: on a mismatch only the last '*' takes one more
// character, since every earlier '*' can do no better than it.
bool globMatch(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string::npos, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Words separated by blanks; double quotes group.
Args words(const std::string& line) {
    Args out;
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

// `text` with control bytes but tab written as \xNN, so that a line quoting
// what was typed stays one line and cannot drive the terminal.
std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && ch != '\t') || b == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// A finite number written in full; "nan", "inf" and values beyond double's
// range (1e400) are refused, since one of them spreads into every matrix
// and box above the item.
bool toDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    return !(errno == ERANGE && std::fabs(v) > 1);
}

bool toFloat(const std::string& s, double& v) {
    return toDouble(s, v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

bool toInt(const std::string& s, int& v) {
    double d;
    if (!toDouble(s, d) || d != std::floor(d) || d > 2147483647.0 || d < -2147483648.0)
        return false;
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
    bool batched = false; // several items: undo and redo under one notification guard
    // The selection before and after the command, when it changed it.
    bool selectionChanged = false;
    std::vector<Path> selectionBefore, selectionAfter;
};

// A change of paths heard during a command, in order: the selection follows
// them when the command is done.
struct PathEvent {
    Path from;
    Path to; // empty: deleted
};

std::vector<CommandEntry>& extraCommands() {
    static std::vector<CommandEntry> sExtra;
    return sExtra;
}

// Writes `text` to `target` so that the old file survives any failure: a
// temporary file beside it, every write and the close checked, then one
// rename. Returns an empty string or the reason it failed.
std::string writeFileAtomically(const std::string& target, const std::string& text) {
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
    std::string tmp = (slash == std::string::npos ? "" : dir) + "." + base + ".XXXXXX";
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

// A scene file is read whole; anything larger than this is refused before it
// is read, so a mistaken path cannot exhaust memory.
constexpr off_t kMaxSceneFileBytes = off_t(1) << 30; // 1 GiB

// Reads the regular file `path` into `text`. Devices, pipes and directories are
// refused before a byte is read: the file is opened without blocking (a FIFO
// with no writer would wait forever) and checked again on the open descriptor,
// so it cannot be swapped between the check and the read. Returns an empty
// string or the reason it failed.
std::string readRegularFile(const std::string& path, std::string& text) {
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

} // namespace

class ShellState : public CommandContext {
public:
    explicit ShellState(std::ostream& out);
    ~ShellState() override;

    bool execute(const std::string& line);
    bool quit = false;
    std::string baseDirectory;
    std::function<bool(const std::string&)> confirm;

    // --- CommandContext ---------------------------------------------------------
    std::ostream& out() override { return fOut; }
    std::string fileName(const std::string& name) const override {
        if (baseDirectory.empty() || name.empty() || name[0] == '/') return name;
        return baseDirectory + "/" + name;
    }
    const std::vector<VeskRef::Runtime::Ptr>& runtimes() const override { return fRuntimes; }
    SceneItem::Ptr item(const std::string& cmd, const std::string& text) const override;
    SceneItemList selected(const std::string& cmd, bool topmostOnly = false) const override;
    bool confirmDiscard(const std::string& what) override;
    void documentReplaced() override;
    void markSaved() override;
    void pushEdit(const std::string& text, const UndoableCommand::Ptr& cmd, bool batched) override;
    void setRootSource(const std::string& name, std::function<SceneItemList()> roots) override;
    void setMountSource(std::function<std::vector<Mount>()> mounts) override {
        fMountSource = std::move(mounts);
    }
    void setReplaceHook(std::function<void()> hook) override { fReplaceHook = std::move(hook); }
    // The scenes were replaced: what extensions mounted closes, then the
    // history and selection go.
    void scenesReplaced() {
        if (fReplaceHook) fReplaceHook();
        documentReplaced();
    }

    bool modified() const;
    std::string greeting() const;
    std::vector<std::string> complete(const std::string& line) const;

    static const std::vector<CommandEntry>& builtinCommands();
    const CommandEntry* findCommand(const std::string& name) const;

private:
    // --- Helpers --------------------------------------------------------------
    SceneItemList roots() const;
    void walk(const SceneItemList& from, const std::function<bool(const SceneItem::Ptr&, int)>& fn,
              int maxDepth = -1) const;
    void perform(const std::string& cmd, const std::string& text,
                 const std::vector<UndoableCommand::Ptr>& cmds, bool batch = false);
    VeskRef::Runtime::Ptr runtimeOf(const SceneItem::Ptr& item) const;
    std::vector<Mount> mounts() const;
    void keepGateways(const std::string& cmd, const SceneItemList& moved) const;
    const Mount* orphanedMount(const std::vector<Mount>& all) const;
    void replaceSelection(const SceneItemList& items);
    void restoreSelection(const std::vector<Path>& paths);
    std::vector<Path> selectionPaths() const;
    void fixSelection();
    void syncWatches();
    void heard(const std::string& line);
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
    std::vector<VeskRef::Runtime::Ptr> fRuntimes;
    std::shared_ptr<ObservableSelection> fSelection;
    std::vector<Observer::Ptr> fObservers;
    Observer::Ptr fItemObserver;
    std::vector<UndoEntry> fUndo, fRedo;
    // The command on top of the undo stack when the document was last saved
    // (null: the empty stack).
    UndoableCommand::Ptr fSavedTop;
    std::vector<std::pair<std::string, std::function<SceneItemList()>>> fRootSources;
    std::function<std::vector<Mount>()> fMountSource;
    std::function<void()> fReplaceHook;
    // What the observers heard, kept for `log`; bounded, so that a long
    // session with the log off does not grow without end.
    std::vector<std::string> fLog;
    std::size_t fLogDropped = 0;
    static constexpr std::size_t kMaxLog = 10000;
    bool fLogAuto = false;
    // Path changes heard during the current command, to keep the selection valid.
    std::vector<PathEvent> fEvents;
    // Items whose transform (and camera) the shell observes: exactly the
    // selected ones, so that observers of items that left are released.
    struct Watch {
        SceneItem::Ptr item;
        bool camera = false;
    };
    std::unordered_map<Path, Watch> fWatched;
    bool fSelectionDirty = false;
    std::uint64_t fSelectionChanges = 0; // counts the selection notifications heard
    bool fPushed = false;                // the current command put an entry on the undo stack
};

// --- Set-up ----------------------------------------------------------------------------

ShellState::ShellState(std::ostream& out) : fOut(out) {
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
    fRuntimes.clear();
    GlobalSelection::initializeInstance(nullptr);
    Scene::initializeInstance(nullptr);
}

void ShellState::heard(const std::string& line) {
    if (fLog.size() < kMaxLog)
        fLog.push_back(line);
    else
        ++fLogDropped;
}

void ShellState::logNotification(const Notification& n) {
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
            fOut << "error: !: no command follows\n";
            return true; // a failure, as the ! announced
        }
        line = line.substr(command);
    }
    const Args args = words(line);
    if (args.empty()) return true;
    fEvents.clear();
    fPushed = false;
    const std::size_t undoDepth = fUndo.size();
    // What the command may change, to put back when it fails: the items are
    // cheap to keep, their paths are taken only when needed.
    const std::vector<SceneItem::Ptr> itemsBefore(fSelection->begin(), fSelection->end());
    const std::uint64_t changesBefore = fSelectionChanges;
    const auto pathsBefore = [&]() {
        std::vector<Path> paths;
        paths.reserve(itemsBefore.size());
        for (const auto& it : itemsBefore)
            paths.push_back(it->path());
        return paths;
    };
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
    } catch (const CommandError& e) {
        failure = "error: " + e.command + (e.argument.empty() ? "" : " '" + e.argument + "'") +
                  ": " + e.reason;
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
        if (fPushed && !fUndo.empty()) {
            UndoEntry& e = fUndo.back();
            if (fSelectionChanges != changesBefore) {
                e.selectionBefore = pathsBefore();
                e.selectionAfter = selectionPaths();
                e.selectionChanged = e.selectionAfter != e.selectionBefore;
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
        if (fSelectionChanges != changesBefore && selectionPaths() != pathsBefore())
            restoreSelection(pathsBefore());
        fOut << printable(failure) << "\n";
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
        fOut << "error: " << printable(args[0]) << ": expected to fail, but succeeded\n";
        return false;
    }
    return expectFailure ? true : ok;
}

// --- Helpers --------------------------------------------------------------------------------

SceneItem::Ptr ShellState::item(const std::string& cmd, const std::string& arg) const {
    // Where the path text goes wrong, a newcomer mostly needs to know what a
    // path looks like.
    static const std::string hint = "; paths start with a runtime's separator (| or /), as in "
                                    "|world|box, and `tree` lists them";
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

SceneItemList ShellState::selected(const std::string& cmd, bool topmostOnly) const {
    SceneItemList items;
    for (const auto& it : *fSelection)
        if (!topmostOnly || !fSelection->containsAncestor(it->path())) items.push_back(it);
    if (items.empty()) throw CommandError{cmd, "", "nothing is selected"};
    return items;
}

SceneItemList ShellState::roots() const {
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
            source.second = std::move(roots);
            return;
        }
    fRootSources.emplace_back(name, std::move(roots));
}

void ShellState::walk(const SceneItemList& from,
                      const std::function<bool(const SceneItem::Ptr&, int)>& fn,
                      int maxDepth) const {
    // Depth first without recursion: a million-deep chain walks too.
    std::vector<std::pair<SceneItem::Ptr, int>> stack;
    for (auto it = from.rbegin(); it != from.rend(); ++it)
        stack.emplace_back(*it, 0);
    while (!stack.empty()) {
        auto [it, depth] = stack.back();
        stack.pop_back();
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
    e.text = text;
    e.cmd = cmd;
    e.batched = batched;
    fUndo.push_back(std::move(e));
    fRedo.clear();
    fPushed = true;
}

bool ShellState::modified() const {
    return (fUndo.empty() ? nullptr : fUndo.back().cmd) != fSavedTop;
}

void ShellState::markSaved() {
    fSavedTop = fUndo.empty() ? nullptr : fUndo.back().cmd;
}

bool ShellState::confirmDiscard(const std::string& what) {
    if (!confirm || !modified()) return true;
    if (confirm("There are unsaved edits. Discard them and " + what + "? [y/N] ")) return true;
    fOut << "kept the edits\n";
    return false;
}

void ShellState::documentReplaced() {
    fUndo.clear();
    fRedo.clear();
    fSavedTop = nullptr;
    fEvents.clear();
    fSelection->clear();
    fLog.clear();
    fLogDropped = 0;
}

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
                                       m.name + "; close the document first (load or new)"};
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
        }
    } catch (...) {
        composite->undo();
        throw;
    }
    guard.reset();
    pushEdit(text, cmds.size() > 1 ? composite : cmds.front(), batched);
    fOut << text << "\n";
}

void ShellState::replaceSelection(const SceneItemList& items) {
    Selection s;
    for (const auto& it : items)
        s.append(it);
    SelectionReplaceWith::createAndExecute(fSelection, s);
}

std::vector<Path> ShellState::selectionPaths() const {
    std::vector<Path> paths;
    paths.reserve(fSelection->size());
    for (const auto& it : *fSelection)
        paths.push_back(it->path());
    return paths;
}

// The items at `paths` that exist now.
void ShellState::restoreSelection(const std::vector<Path>& paths) {
    SceneItemList items;
    for (const auto& p : paths)
        if (auto it = Hierarchy::createItem(p)) items.push_back(it);
    replaceSelection(items);
}

// A host keeps its selection in step with the scene: renamed and moved items
// are replaced by their new items, deleted ones are dropped. The changes are
// looked up by path, so each selected item costs O(depth) look-ups per
// change that concerns it, not one comparison per change.
void ShellState::fixSelection() {
    if (fEvents.empty()) return;
    std::unordered_map<Path, std::vector<std::size_t>> byPath;
    for (std::size_t i = 0; i < fEvents.size(); ++i)
        byPath[fEvents[i].from].push_back(i);
    SceneItemList items;
    bool changed = false;
    for (const auto& it : *fSelection) {
        Path p = it->path();
        std::size_t next = 0;
        bool gone = false, moved = false;
        for (;;) {
            // The earliest change not yet applied to the path or an ancestor.
            std::size_t best = std::numeric_limits<std::size_t>::max();
            Path at;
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
            if (e.to.empty()) {
                gone = true;
                break;
            }
            p = p.reparent(at, e.to);
            moved = true;
            next = best + 1;
        }
        if (gone) {
            changed = true;
            continue;
        }
        if (!moved) {
            items.push_back(it);
            continue;
        }
        changed = true;
        if (auto fresh = Hierarchy::createItem(p)) items.push_back(fresh);
    }
    fEvents.clear();
    if (changed) replaceSelection(items);
}

// Observes exactly the selected items: new ones are added, and the
// observers of items that left the selection (or whose path changed) are
// removed, so that the registries do not grow with every selection.
void ShellState::syncWatches() {
    if (!fSelectionDirty) return;
    fSelectionDirty = false;
    std::unordered_set<Path> now;
    now.reserve(fSelection->size());
    for (const auto& it : *fSelection)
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
    for (const auto& it : *fSelection) {
        if (fWatched.count(it->path())) continue;
        Watch w{it, Camera::camera(it) != nullptr};
        Transform3d::addObserver(it, fItemObserver);
        if (w.camera) Camera::addObserver(it, fItemObserver);
        fWatched.emplace(it->path(), std::move(w));
    }
}

// --- Commands -----------------------------------------------------------------------------

namespace {

using Complete = CommandEntry::Complete;
constexpr std::size_t kMany = std::numeric_limits<std::size_t>::max() - 1;

CommandEntry builtin(const char* name, const char* usage, const char* help, const char* example,
                     std::size_t minArgs, std::size_t maxArgs, Complete complete,
                     void (ShellState::*fn)(const Args&)) {
    CommandEntry c;
    c.name = name;
    c.usage = usage;
    c.help = help;
    c.example = example;
    c.minArgs = minArgs;
    c.maxArgs = maxArgs;
    c.complete = complete;
    c.run = [fn](CommandContext& ctx, const Args& a) { (static_cast<ShellState&>(ctx).*fn)(a); };
    return c;
}

} // namespace

const std::vector<CommandEntry>& ShellState::builtinCommands() {
    using S = ShellState;
    const Complete none = Complete::Nothing, paths = Complete::Paths, files = Complete::Files;
    static const std::vector<CommandEntry> table = {
        builtin("help", "help [command]", "list the commands, or explain one", "help select", 0, 1,
                Complete::Commands, &S::cmdHelp),
        builtin("load", "load <file>",
                "load a scene file, a regular file up to 1 GiB (clears undo and selection)",
                "load demo.vsc", 1, 1, files, &S::cmdLoad),
        builtin("save", "save <file>", "write the scenes in the scene file format", "save mine.vsc",
                1, 1, files, &S::cmdSave),
        builtin("dump", "dump", "print the scenes in the scene file format", "dump", 0, 0, none,
                &S::cmdDump),
        builtin("new", "new", "start an empty scene (clears undo and selection)", "new", 0, 0, none,
                &S::cmdNew),
        builtin("generate", "generate <n> [fanout]",
                "build a scene of n nodes below |world, fanout children per group",
                "generate 100000", 1, 2, none, &S::cmdGenerate),
        builtin("count", "count", "walk the whole tree through Hierarchy and count the items",
                "count", 0, 0, none, &S::cmdCount),
        builtin("tree", "tree [path] [depth]", "list the tree, outliner style", "tree |world 1", 0,
                2, paths, &S::cmdTree),
        builtin("runtimes", "runtimes", "list the registered runtimes", "runtimes", 0, 0, none,
                &S::cmdRuntimes),
        builtin("select", "select [-add|-subtree|-name] <path|pattern>...",
                "select items (-name: by name pattern with * and ?)", "select -name c*", 1, kMany,
                paths, &S::cmdSelect),
        builtin("deselect", "deselect <path>...", "remove items from the selection",
                "deselect |world|box", 1, kMany, paths, &S::cmdDeselect),
        builtin("clear", "clear", "empty the selection", "clear", 0, 0, none, &S::cmdClear),
        builtin("selection", "selection", "show the selection and its closest common ancestor",
                "selection", 0, 0, none, &S::cmdSelection),
        builtin("info", "info [path]",
                "show an item: kind, transform, attributes, visibility, box, world matrix",
                "info |world|box", 0, 1, paths, &S::cmdInfo),
        builtin("create", "create <type> <name> [parent]",
                "make a node (Xform, Mesh, Camera or Light) and select it",
                "create Mesh rock |world", 2, 3, Complete::NodeTypes, &S::cmdCreate),
        builtin("move", "move <x> <y> <z>", "set the translation of the selected items",
                "move 1 0 -2", 3, 3, none, &S::cmdTransform),
        builtin("rotate", "rotate <x> <y> <z>", "set the rotation (XYZ, degrees)", "rotate 0 90 0",
                3, 3, none, &S::cmdTransform),
        builtin("scale", "scale <x> <y> <z>", "set the scale", "scale 2 2 2", 3, 3, none,
                &S::cmdTransform),
        builtin("pivot", "pivot <x> <y> <z>", "set the rotate pivot", "pivot 0 1 0", 3, 3, none,
                &S::cmdTransform),
        builtin("shear", "shear <xy> <xz> <yz>", "set the shear", "shear 0.5 0 0", 3, 3, none,
                &S::cmdTransform),
        builtin("set", "set <attribute> <value>", "set an attribute of the selected items",
                "set color 0,1,0", 2, 2, none, &S::cmdSet),
        builtin("meta", "meta <attribute> <key> <value>", "set string metadata on an attribute",
                "meta mass unit kg", 3, 3, none, &S::cmdMeta),
        builtin("attrs", "attrs", "list the attributes of the selected items", "attrs", 0, 0, none,
                &S::cmdAttrs),
        builtin("rename", "rename <name>", "rename the selected item", "rename crate", 1, 1, none,
                &S::cmdRename),
        builtin("duplicate", "duplicate", "duplicate the selected items and select the copies",
                "duplicate", 0, 0, none, &S::cmdDuplicate),
        builtin("delete", "delete", "delete the selected items", "delete", 0, 0, none,
                &S::cmdDelete),
        builtin("group", "group <name>", "put the selected items into a new group", "group props",
                1, 1, none, &S::cmdGroup),
        builtin("ungroup", "ungroup",
                "move the children of the selected groups up, remove the groups", "ungroup", 0, 0,
                none, &S::cmdUngroup),
        builtin("parent", "parent <path>", "move the selected items under an item",
                "parent |world|set", 1, 1, paths, &S::cmdParent),
        builtin("reorder", "reorder <name>...", "reorder the children of the selected item",
                "reorder ball box cam set", 1, kMany, none, &S::cmdReorder),
        builtin("hide", "hide", "hide the selected items", "hide", 0, 0, none, &S::cmdVisibility),
        builtin("show", "show", "show the selected items", "show", 0, 0, none, &S::cmdVisibility),
        builtin("undo", "undo", "undo the last edit (and put back the selection it changed)",
                "undo", 0, 0, none, &S::cmdUndo),
        builtin("redo", "redo", "redo the last undone edit", "redo", 0, 0, none, &S::cmdRedo),
        builtin("history", "history", "list the undo stack", "history", 0, 0, none, &S::cmdHistory),
        builtin("matrix", "matrix [path]", "print world matrices (inclusiveMatrix)",
                "matrix |world|set,/stage/cube", 0, 1, paths, &S::cmdMatrix),
        builtin("bbox", "bbox", "print the bounding boxes of the selected items", "bbox", 0, 0,
                none, &S::cmdBBox),
        builtin("camera", "camera [<parameter> <value>]",
                "show or set the parameters of the selected cameras", "camera focalLength 85", 0, 2,
                none, &S::cmdCamera),
        builtin("menu", "menu [entry/entry]", "list or run context menu entries",
                "menu Visibility/Hide", 0, 1, none, &S::cmdMenu),
        builtin("map", "map <path>", "map a path to the host's naming and back",
                "map |world|set,/stage/cube", 1, 1, paths, &S::cmdMap),
        builtin("log", "log [on|off]",
                "print what the observers heard, or print it after every command", "log on", 0, 1,
                none, &S::cmdLog),
        builtin("echo", "echo <text>", "print text", "echo hello", 0, kMany, none, &S::cmdEcho),
        builtin("quit", "quit", "leave the shell", "quit", 0, 0, none, &S::cmdQuit),
    };
    return table;
}

void registerCommand(CommandEntry entry) {
    const auto taken = [&](const std::vector<CommandEntry>& table) {
        return std::any_of(table.begin(), table.end(),
                           [&](const CommandEntry& c) { return c.name == entry.name; });
    };
    if (entry.name.empty() || !entry.run || taken(ShellState::builtinCommands()) ||
        taken(extraCommands()))
        throw std::invalid_argument("Cannot add the shell command '" + entry.name +
                                    "': the name is empty or taken, or it has nothing to run.");
    extraCommands().push_back(std::move(entry));
}

void ShellState::cmdHelp(const Args& a) {
    if (a.size() == 2) {
        const CommandEntry* c = findCommand(a[1]);
        if (!c) throw CommandError{a[0], a[1], "no such command (help lists them)"};
        fOut << "usage: " << c->usage << "\n  " << c->help << "\n";
        if (c->name == "create") {
            fOut << "  types:";
            for (const auto& t : VeskRef::SceneModel::knownNodeTypes())
                fOut << " " << t;
            fOut << "\n";
        }
        if (!c->example.empty()) fOut << "example: " << c->example << "\n";
        return;
    }
    std::vector<const CommandEntry*> all;
    for (const auto& c : builtinCommands())
        all.push_back(&c);
    for (const auto& c : extraCommands())
        all.push_back(&c);
    std::sort(all.begin(), all.end(),
              [](const CommandEntry* x, const CommandEntry* y) { return x->name < y->name; });
    for (const CommandEntry* c : all) {
        std::string usage = c->usage;
        usage.resize(std::max<std::size_t>(usage.size(), 48), ' ');
        fOut << "  " << usage << " " << c->help << "\n";
    }
    fOut << "  help <command> shows its usage and an example\n"
         << "  paths are path strings such as |world|box or |world|set,/stage/cube\n"
         << "  a line starting with ! is expected to fail\n";
}

void ShellState::cmdLoad(const Args& a) {
    std::string text;
    const std::string reason = readRegularFile(fileName(a[1]), text);
    if (!reason.empty()) throw CommandError{a[0], a[1], reason};
    if (!confirmDiscard("load " + a[1])) return;
    try {
        VeskRef::Runtime::load(text, fRuntimes); // all or nothing
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    scenesReplaced();
    std::size_t n = 0;
    walk(roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; });
    fOut << "loaded " << a[1] << ": " << n << " items\n";
}

void ShellState::cmdSave(const Args& a) {
    const std::string reason =
        writeFileAtomically(fileName(a[1]), VeskRef::Runtime::dump(fRuntimes));
    if (!reason.empty()) throw CommandError{a[0], a[1], reason};
    markSaved();
    fOut << "saved " << a[1] << "\n";
}

void ShellState::cmdDump(const Args&) {
    fOut << VeskRef::Runtime::dump(fRuntimes);
}

void ShellState::cmdNew(const Args&) {
    if (!confirmDiscard("start a new scene")) return;
    VeskRef::Runtime::clear(fRuntimes); // all or nothing
    scenesReplaced();
    fOut << "new scene: empty\n";
}

void ShellState::cmdGenerate(const Args& a) {
    int n = 0, fanout = 10;
    if (!toInt(a[1], n) || n < 0)
        throw CommandError{a[0], a[1], "the node count is a whole number >= 0"};
    if (a.size() == 3 && (!toInt(a[2], fanout) || fanout < 1))
        throw CommandError{a[0], a[2], "the fanout is a whole number >= 1"};
    if (!confirmDiscard("generate a scene")) return;
    // A scene that cannot fit in the machine's memory is refused before it
    // is tried: where the system overcommits, the attempt would not fail but
    // end the process once the memory is touched.
    const double need = static_cast<double>(n) * (sizeof(VeskRef::SceneModel::Node) + 16);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0 && need > static_cast<double>(pages) * pageSize)
        throw std::bad_alloc();
    // Built beside the current scenes, which stay as they are if building
    // or clearing fails; the swap cannot fail, and a generated scene has no
    // gateway to link.
    VeskRef::SceneModel built;
    built.generate(static_cast<std::size_t>(n), "world", static_cast<std::size_t>(fanout));
    VeskRef::Runtime::clear(fRuntimes);
    fRuntimes.front()->scene().swap(built);
    scenesReplaced();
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
    if (a.size() > 1) from = {item(a[0], a[1])};
    if (a.size() > 2 && (!toInt(a[2], maxDepth) || maxDepth < 0))
        throw CommandError{a[0], a[2], "the depth is a number >= 0"};
    const std::size_t maxLines = 200;
    std::size_t lines = 0, skipped = 0;
    walk(
        from,
        [&](const SceneItem::Ptr& it, int depth) {
            if (lines == maxLines) return ++skipped, true;
            ++lines;
            std::string line(2 * static_cast<std::size_t>(depth), ' ');
            line += it->nodeName();
            if (const auto ui = UIInfoHandler::uiInfoHandler(it->runTimeId())) {
                const Icon icon = ui->treeViewIcon(it);
                if (!icon.text1.empty())
                    line += " (" + icon.text1 + (icon.text2.empty() ? "" : " " + icon.text2) + ")";
                CellInfo cell("", 0, false, false, false, Color3f(), Color3f());
                if (ui->treeViewCellInfo(it, cell) && cell.flag1) line += " [hidden]";
            }
            if (fSelection->contains(it->path())) line += " *";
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
    const std::string mode = a[1][0] == '-' ? a[1] : "";
    const std::size_t firstArg = mode.empty() ? 1 : 2;
    if (!mode.empty() && mode != "-add" && mode != "-subtree" && mode != "-name")
        throw CommandError{a[0], mode, "unknown option"};
    if (firstArg >= a.size()) throw CommandError{a[0], "", "no path given"};
    SceneItemList items;
    if (mode == "-add")
        for (const auto& it : *fSelection)
            items.push_back(it);
    for (std::size_t i = firstArg; i < a.size(); ++i) {
        if (mode == "-name") {
            walk(roots(), [&](const SceneItem::Ptr& it, int) {
                if (globMatch(a[i], it->nodeName())) items.push_back(it);
                return true;
            });
        } else if (mode == "-subtree") {
            walk({item(a[0], a[i])}, [&](const SceneItem::Ptr& it, int) {
                items.push_back(it);
                return true;
            });
        } else {
            items.push_back(item(a[0], a[i]));
        }
    }
    replaceSelection(items);
    fOut << "selected " << fSelection->size() << " item(s)\n";
}

void ShellState::cmdDeselect(const Args& a) {
    std::vector<SceneItem::Ptr> items;
    for (std::size_t i = 1; i < a.size(); ++i)
        items.push_back(item(a[0], a[i]));
    for (const auto& it : items)
        SelectionRemoveItem::createAndExecute(fSelection, it);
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
    for (const auto& it : *fSelection)
        fOut << "  " << itemText(it) << "\n";
    fOut << "common ancestor: " << itemText(fSelection->closestCommonAncestor()) << "\n";
}

void ShellState::cmdInfo(const Args& a) {
    const SceneItemList items = a.size() > 1 ? SceneItemList{item(a[0], a[1])} : selected(a[0]);
    for (const auto& it : items) {
        fOut << itemText(it) << ": " << it->nodeType();
        const auto lineage = it->ancestorNodeTypes();
        if (lineage.size() > 1) {
            fOut << " (";
            for (std::size_t i = 0; i < lineage.size(); ++i)
                fOut << (i ? ", " : "") << lineage[i];
            fOut << ")";
        }
        if (const auto o = Object3d::object3d(it))
            fOut << (o->visibility() ? ", visible" : ", hidden");
        fOut << "\n";
        if (const auto t = Transform3d::transform3d(it)) {
            fOut << "  translate " << vec(t->translation()) << "  rotate " << vec(t->rotation())
                 << "  scale " << vec(t->scale()) << "\n";
            const Vector3d zero(0, 0, 0);
            const std::pair<const char*, Vector3d> more[] = {
                {"rotate pivot", t->rotatePivot()},
                {"rotate pivot translation", t->rotatePivotTranslation()},
                {"scale pivot", t->scalePivot()},
                {"scale pivot translation", t->scalePivotTranslation()},
                {"shear", t->shear()}};
            for (const auto& [name, v] : more)
                if (v != zero) fOut << "  " << name << " " << vec(v) << "\n";
        }
        if (const auto c = Camera::camera(it))
            fOut << "  camera focalLength " << num(c->focalLength()) << ", near "
                 << num(c->nearClipPlane()) << ", far " << num(c->farClipPlane()) << ", "
                 << (c->projection() == Camera::Orthographic ? "orthographic" : "perspective")
                 << "\n";
        // Metadata keys are the runtime's to list; the values come through the library.
        const VeskRef::SceneModel::Node* node = nullptr;
        if (const auto rt = runtimeOf(it)) {
            const VeskRef::NodeId id = rt->nodeAt(it->path());
            if (id != VeskRef::kNoNode) node = &rt->scene().node(id);
        }
        if (const auto attrs = Attributes::attributes(it)) {
            const auto names = attrs->attributeNames();
            if (!names.empty()) fOut << "  attributes:\n";
            for (const auto& name : names) {
                const auto attr = attrs->attribute(name);
                fOut << "    " << name << " " << attr->type() << " = " << attr->string();
                if (!attr->documentation().empty()) fOut << "  \"" << attr->documentation() << "\"";
                fOut << "\n";
                if (!node) continue;
                for (const auto& at : node->attrs)
                    if (at.name == name)
                        for (const auto& [key, meta] : at.metadata)
                            fOut << "      " << key << " = "
                                 << attr->getMetadata(key).get<std::string>()
                                 << (meta.type.empty() ? "" : " (" + meta.type + ")") << "\n";
            }
        }
        if (const auto o = Object3d::object3d(it)) {
            const BBox3d b = o->boundingBox();
            fOut << "  bounding box " << vec(b.min) << " to " << vec(b.max) << "\n";
        }
        if (const auto t = Transform3d::transform3d(it)) {
            const Matrix4d m = t->inclusiveMatrix();
            fOut << "  world matrix:\n";
            for (const auto& row : m.matrix)
                fOut << "    " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                     << num(row[3]) << "\n";
        }
    }
}

void ShellState::cmdCreate(const Args& a) {
    const std::string &type = a[1], &name = a[2];
    const SceneItem::Ptr parent = a.size() > 3 ? item(a[0], a[3]) : nullptr;
    if (!VeskRef::SceneModel::knownNodeType(type)) {
        std::string reason = "unknown node type; one of";
        for (const auto& t : VeskRef::SceneModel::knownNodeTypes())
            reason += " " + t;
        throw CommandError{a[0], type, reason};
    }
    // The parent's runtime makes the node; below a gateway it goes into the
    // scene hung there.
    const VeskRef::Runtime::Ptr rt = parent ? runtimeOf(parent) : fRuntimes.front();
    if (!rt) throw CommandError{a[0], a[3], "the item's runtime makes no nodes"};
    UndoableCommand::Ptr cmd;
    try {
        cmd = rt->createNodeCmd(type, name, parent);
        cmd->execute();
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], name, e.what()};
    }
    const SceneItem::Ptr made = VeskRef::Runtime::createdItem(*cmd);
    pushEdit("create " + a[1] + " " + itemText(made), cmd, false);
    fOut << "created " << a[1] << " " << itemText(made) << "\n";
    replaceSelection({made});
}

void ShellState::cmdTransform(const Args& a) {
    double v[3];
    for (int k = 0; k < 3; ++k)
        if (!toDouble(a[1 + k], v[k]))
            throw CommandError{a[0], a[1 + k],
                               "not a finite number; usage: " + findCommand(a[0])->usage};
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& it : items) {
        const auto t = Transform3d::transform3d(it);
        if (!t) throw CommandError{a[0], itemText(it), "the item has no transform"};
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
// CommandError when the text does not fit the attribute's type (numbers
// must be finite and within the type's range).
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
        if (!toFloat(text, d[0])) throw bad();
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
    const bool isFloat = type == Attribute::kColorFloat3 || type == Attribute::kFloat3;
    if (isFloat)
        for (double x : d)
            if (std::fabs(x) > std::numeric_limits<float>::max()) throw bad();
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
            if (d[k] != std::floor(d[k]) || d[k] > 2147483647.0 || d[k] < -2147483648.0)
                throw bad();
        for (int k = 0; k < 3; ++k)
            n[k] = static_cast<int>(d[k]);
        return std::dynamic_pointer_cast<AttributeInt3>(attr)->setCmd(Vector3i(n[0], n[1], n[2]));
    }
    throw CommandError{cmd, attr->name(), "unknown attribute type " + type};
}

} // namespace

void ShellState::cmdSet(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0]);
    for (const auto& it : items) {
        const auto attrs = Attributes::attributes(it);
        const auto attr = attrs ? attrs->attribute(a[1]) : nullptr;
        if (!attr) throw CommandError{a[0], a[1], "no such attribute on " + itemText(it)};
        cmds.push_back(setCommand(a[0], attr, a[2]));
    }
    perform(a[0], "set " + a[1] + " = " + a[2] + " on " + std::to_string(items.size()) + " item(s)",
            cmds);
}

void ShellState::cmdMeta(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    for (const auto& it : selected(a[0])) {
        const auto attrs = Attributes::attributes(it);
        const auto attr = attrs ? attrs->attribute(a[1]) : nullptr;
        if (!attr) throw CommandError{a[0], a[1], "no such attribute on " + itemText(it)};
        cmds.push_back(attr->setMetadataCmd(a[2], Value(a[3])));
    }
    perform(a[0], "metadata " + a[1] + "." + a[2] + " = " + a[3], cmds);
}

void ShellState::cmdAttrs(const Args& a) {
    for (const auto& it : selected(a[0])) {
        fOut << itemText(it) << ":\n";
        const auto attrs = Attributes::attributes(it);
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
    const SceneItemList items = selected(a[0]);
    if (items.size() != 1) throw CommandError{a[0], a[1], "select exactly one item"};
    keepGateways(a[0], items);
    const auto ops = SceneItemOps::sceneItemOps(items.front());
    if (!ops) throw CommandError{a[0], a[1], "the item cannot be renamed"};
    Rename r;
    try {
        r = ops->renameItemCmd(PathComponent(a[1]));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    pushEdit("rename " + itemText(items.front()) + " to " + a[1], r.undoableCommand, false);
    fOut << "renamed to " << itemText(r.item) << "\n";
}

void ShellState::cmdDuplicate(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    auto composite = std::make_shared<CompositeUndoableCommand>();
    SceneItemList copies;
    {
        NotificationGuard guard(Scene::instance());
        try {
            for (const auto& it : items) {
                const auto ops = SceneItemOps::sceneItemOps(it);
                if (!ops) throw CommandError{a[0], itemText(it), "the item cannot be duplicated"};
                const Duplicate d = ops->duplicateItemCmd(); // performed already
                composite->append(d.undoableCommand);
                copies.push_back(d.item);
            }
        } catch (...) {
            composite->undo();
            throw;
        }
    }
    pushEdit("duplicate " + std::to_string(items.size()) + " item(s)", composite, true);
    fOut << "duplicated:";
    for (const auto& c : copies)
        fOut << " " << itemText(c);
    fOut << "\n";
    fEvents.clear(); // the selection is replaced anyway
    replaceSelection(copies);
}

void ShellState::cmdDelete(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items);
    // The items of each reference runtime and of each mounted document go
    // in one command: the reference runtime deletes them in one pass over
    // the children of each parent, a glTF document in one renumbering,
    // where a command per item costs O(siblings) or O(nodes) each. Items of
    // other runtimes get a command each.
    using MakeDelete = std::function<UndoableCommand::Ptr(const SceneItemList&)>;
    struct Group {
        Rtid runtime;
        MakeDelete make;
        SceneItemList items;
        std::size_t slot; // where its command goes in cmds
    };
    std::vector<Group> groups;
    for (const auto& rt : fRuntimes)
        groups.push_back(
            {rt->id(), [rt](const SceneItemList& l) { return rt->deleteItemsCmd(l); }, {}, 0});
    for (const auto& m : mounts())
        if (m.deleteItems) groups.push_back({m.runtime, m.deleteItems, {}, 0});
    std::vector<UndoableCommand::Ptr> cmds;
    for (const auto& it : items) {
        const auto g = std::find_if(groups.begin(), groups.end(),
                                    [&](const Group& x) { return x.runtime == it->runTimeId(); });
        if (g != groups.end()) {
            if (g->items.empty()) {
                g->slot = cmds.size();
                cmds.emplace_back();
            }
            g->items.push_back(it);
            continue;
        }
        const auto ops = SceneItemOps::sceneItemOps(it);
        if (!ops) throw CommandError{a[0], itemText(it), "the item cannot be deleted"};
        cmds.push_back(ops->deleteItemCmd());
    }
    try {
        for (const auto& g : groups)
            if (!g.items.empty()) cmds[g.slot] = g.make(g.items);
    } catch (const std::invalid_argument& e) {
        throw CommandError{a[0], "", e.what()};
    }
    perform(a[0], "delete " + std::to_string(items.size()) + " item(s)", cmds, items.size() > 1);
}

void ShellState::cmdGroup(const Args& a) {
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items);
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
            for (const auto& it : items) {
                const auto move = groupHierarchy->insertChildCmd(it, nullptr);
                move->execute();
                composite->append(move);
            }
        } catch (const std::bad_alloc&) {
            composite->undo();
            throw;
        } catch (const std::exception& e) {
            composite->undo();
            throw CommandError{a[0], a[1], e.what()};
        }
    }
    pushEdit("group " + std::to_string(items.size()) + " item(s) into " + a[1], composite, true);
    fOut << "grouped " << items.size() << " item(s) into " << itemText(group) << "\n";
    fEvents.clear();
    replaceSelection({group});
}

void ShellState::cmdUngroup(const Args& a) {
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items); // the children of a group move up
    for (const auto& it : items) {
        const auto h = Hierarchy::hierarchy(it);
        if (!h) throw CommandError{a[0], itemText(it), "the item has no hierarchy"};
        // The runtime refuses leaves and gateways, naming the item.
        try {
            cmds.push_back(h->ungroupCmd());
        } catch (const std::invalid_argument& e) {
            throw CommandError{a[0], "", e.what()};
        }
    }
    perform(a[0], "ungroup " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdParent(const Args& a) {
    const auto target = item(a[0], a[1]);
    const auto h = Hierarchy::hierarchy(target);
    std::vector<UndoableCommand::Ptr> cmds;
    const SceneItemList items = selected(a[0], true);
    keepGateways(a[0], items);
    try {
        for (const auto& it : items)
            cmds.push_back(h->insertChildCmd(it, nullptr));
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
    for (const auto& it : items) {
        const auto o = Object3d::object3d(it);
        if (!o) throw CommandError{a[0], itemText(it), "the item is no 3D object"};
        cmds.push_back(o->visibleCmd(visible));
    }
    perform(a[0], a[0] + " " + std::to_string(items.size()) + " item(s)", cmds);
}

void ShellState::cmdUndo(const Args& a) {
    if (fUndo.empty()) throw CommandError{a[0], "", "nothing to undo"};
    UndoEntry e = fUndo.back();
    {
        // An edit made before a document was opened may hold its gateway
        // (the gateway's parent created, renamed): undoing it would orphan
        // the document, so it is redone and refused.
        const std::vector<Mount> mounted = mounts();
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->undo();
        if (const Mount* m = orphanedMount(mounted)) {
            const std::string name = m->name;
            e.cmd->redo();
            throw CommandError{a[0], "",
                               "it would move or remove the gateway of document " + name +
                                   "; close the document first (load or new)"};
        }
    }
    fUndo.pop_back();
    fOut << "undo: " << e.text << "\n";
    if (e.selectionChanged) {
        fEvents.clear();
        restoreSelection(e.selectionBefore);
    }
    fRedo.push_back(std::move(e));
}

void ShellState::cmdRedo(const Args& a) {
    if (fRedo.empty()) throw CommandError{a[0], "", "nothing to redo"};
    UndoEntry e = fRedo.back();
    {
        const std::vector<Mount> mounted = mounts();
        std::unique_ptr<NotificationGuard> guard;
        if (e.batched) guard = std::make_unique<NotificationGuard>(Scene::instance());
        e.cmd->redo();
        if (const Mount* m = orphanedMount(mounted)) {
            const std::string name = m->name;
            e.cmd->undo();
            throw CommandError{a[0], "",
                               "it would move or remove the gateway of document " + name +
                                   "; close the document first (load or new)"};
        }
    }
    fRedo.pop_back();
    fOut << "redo: " << e.text << "\n";
    if (e.selectionChanged) {
        fEvents.clear();
        restoreSelection(e.selectionAfter);
    }
    fUndo.push_back(std::move(e));
}

void ShellState::cmdHistory(const Args&) {
    for (std::size_t i = 0; i < fUndo.size(); ++i)
        fOut << "  " << i + 1 << ". " << fUndo[i].text << "\n";
    for (std::size_t i = fRedo.size(); i-- > 0;)
        fOut << "  (undone) " << fRedo[i].text << "\n";
}

void ShellState::cmdMatrix(const Args& a) {
    const SceneItemList items = a.size() > 1 ? SceneItemList{item(a[0], a[1])} : selected(a[0]);
    for (const auto& it : items) {
        const auto t = Transform3d::transform3d(it);
        if (!t) throw CommandError{a[0], itemText(it), "the item has no transform"};
        const Matrix4d m = t->inclusiveMatrix();
        fOut << itemText(it) << " world matrix:\n";
        for (const auto& row : m.matrix)
            fOut << "  " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                 << num(row[3]) << "\n";
    }
}

void ShellState::cmdBBox(const Args& a) {
    for (const auto& it : selected(a[0])) {
        const auto o = Object3d::object3d(it);
        if (!o) throw CommandError{a[0], itemText(it), "the item is no 3D object"};
        const BBox3d b = o->boundingBox();
        fOut << itemText(it) << " box " << vec(b.min) << " to " << vec(b.max) << "\n";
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
    for (const auto& it : items) {
        auto c = Camera::camera(it);
        if (!c) throw CommandError{a[0], itemText(it), "the item is no camera"};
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
    if (a.size() != 3) throw CommandError{a[0], "", "usage: " + findCommand(a[0])->usage};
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
        if (!toFloat(a[2], v))
            throw CommandError{a[0], a[2], "not a finite number within a float's range"};
        const float f = static_cast<float>(v);
        for (const auto& c : cameras) {
            // The planes must stay in order: 0 <= near < far.
            if (a[1] == "nearClipPlane" && (f < 0 || f >= c->farClipPlane()))
                throw CommandError{a[0], a[2],
                                   "the near clipping plane must be >= 0 and in front of the far "
                                   "one (" +
                                       num(c->farClipPlane()) + ") of " + itemText(c->sceneItem())};
            if (a[1] == "farClipPlane" && f <= c->nearClipPlane())
                throw CommandError{a[0], a[2],
                                   "the far clipping plane must lie beyond the near one (" +
                                       num(c->nearClipPlane()) + ") of " +
                                       itemText(c->sceneItem())};
            cmds.push_back(((*c).*param->cmd)(f));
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
    // The entries that move or remove the item (and what is below it).
    if (path.size() == 1 && (path[0] == "Delete" || path[0] == "Group" || path[0] == "Ungroup"))
        keepGateways(a[0], {items.front()});
    const auto cmd = ops->doOpCmd(path);
    if (!cmd) throw CommandError{a[0], a.size() > 1 ? a[1] : "", "no such menu entry"};
    perform(a[0], "menu " + a[1] + " on " + itemText(items.front()), {cmd});
}

void ShellState::cmdMap(const Args& a) {
    const auto it = item(a[0], a[1]);
    const auto m = PathMappingHandler::pathMappingHandler(it);
    if (!m) throw CommandError{a[0], a[1], "the runtime maps no paths"};
    const Path host = m->toHost(it->path());
    fOut << pathText(it->path()) << " -> host " << pathText(host) << " -> "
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
    if (fLogDropped) fOut << "  ... and " << fLogDropped << " more\n";
    fLog.clear();
    fLogDropped = 0;
}

void ShellState::cmdEcho(const Args& a) {
    for (std::size_t i = 1; i < a.size(); ++i)
        fOut << (i > 1 ? " " : "") << a[i];
    fOut << "\n";
}

void ShellState::cmdQuit(const Args&) {
    if (!confirmDiscard("quit")) return;
    quit = true;
}

// --- Terminal help ------------------------------------------------------------------------

std::string ShellState::greeting() const {
    std::size_t n = 0;
    walk(roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; });
    std::string scene =
        n == 0 ? "the scene is empty" : "the scene has " + std::to_string(n) + " items";
    return "vesk-shell: runtimes ref (|) and nested (/), " + scene +
           "; `help` lists the commands, `help <command>` explains one, Tab completes.";
}

std::vector<std::string> ShellState::completePath(const std::string& word) const {
    // The parent is the text before the last separator of any kind.
    std::string separators = ",";
    for (const auto& rt : fRuntimes)
        separators += rt->separator();
    const std::size_t cut = word.find_last_of(separators);
    std::string parentText = cut == std::string::npos ? "" : word.substr(0, cut);
    while (!parentText.empty() && parentText.back() == ',')
        parentText.pop_back();
    SceneItemList candidates;
    if (parentText.empty()) {
        candidates = roots();
    } else {
        try {
            const auto parent = Hierarchy::createItem(PathString::path(parentText));
            const auto h = parent ? Hierarchy::hierarchy(parent) : nullptr;
            if (h) candidates = h->children();
        } catch (const std::exception&) {
            return {};
        }
    }
    std::vector<std::string> out;
    for (const auto& c : candidates) {
        std::string text = itemText(c);
        if (text.compare(0, word.size(), word) == 0) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> ShellState::completeFile(const std::string& word) const {
    const std::size_t slash = word.rfind('/');
    const std::string dirPart = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
    const std::string dir = fileName(dirPart.empty() ? "." : dirPart);
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && (prefix.empty() || prefix[0] != '.')) continue;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        const bool isDir = stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back(dirPart + name + (isDir ? "/" : ""));
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ShellState::complete(const std::string& line) const {
    Args w = words(line);
    if (line.empty() || line.back() == ' ' || line.back() == '\t') w.emplace_back();
    if (w.empty()) w.emplace_back();
    const std::string& word = w.back();
    std::vector<std::string> out;
    const auto offer = [&](const std::string& s) {
        if (s.compare(0, word.size(), word) == 0) out.push_back(s);
    };
    if (w.size() == 1) {
        for (const auto& c : builtinCommands())
            offer(c.name);
        for (const auto& c : extraCommands())
            offer(c.name);
        std::sort(out.begin(), out.end());
        return out;
    }
    const CommandEntry* entry = findCommand(w.front());
    if (!entry) return out;
    const std::size_t argIndex = w.size() - 1;
    switch (entry->complete) {
    case Complete::Nothing:
        break;
    case Complete::Commands:
        for (const auto& c : builtinCommands())
            offer(c.name);
        for (const auto& c : extraCommands())
            offer(c.name);
        std::sort(out.begin(), out.end());
        break;
    case Complete::NodeTypes:
        if (argIndex == 1)
            for (const auto& t : VeskRef::SceneModel::knownNodeTypes())
                offer(t);
        else if (argIndex == 3)
            out = completePath(word);
        break;
    case Complete::Files:
        out = completeFile(word);
        break;
    case Complete::Paths:
        if (entry->name == "select" && argIndex == 1 && !word.empty() && word[0] == '-') {
            for (const char* o : {"-add", "-name", "-subtree"})
                offer(o);
            break;
        }
        out = completePath(word);
        break;
    }
    return out;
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
std::string Shell::greeting() const {
    return fState->greeting();
}
void Shell::setConfirm(std::function<bool(const std::string&)> confirm) {
    fState->confirm = std::move(confirm);
}
bool Shell::modified() const {
    return fState->modified();
}
std::vector<std::string> Shell::complete(const std::string& line) const {
    return fState->complete(line);
}

bool Shell::run(std::istream& in, bool interactive) {
    bool ok = true;
    std::string line;
    while (!finished()) {
        if (interactive) fState->out() << "vesk> " << std::flush;
        if (!std::getline(in, line)) break;
        if (!interactive && line.find_first_not_of(" \t\r") != std::string::npos)
            fState->out() << "> " << printable(line.substr(0, line.size() - (line.back() == '\r')))
                          << "\n";
        ok = execute(line) && ok;
    }
    if (interactive) fState->out() << "\n";
    return ok;
}

} // namespace VeskShell
