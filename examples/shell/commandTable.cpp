// SPDX-License-Identifier: Apache-2.0
// The built-in commands, each with its usage, one line of help, an example
// and what Tab completes for it; commands added by extensions go beside them.
#include "shellState.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace VeskShell {

// The list is a static inside the function, so it is built on first use. A command can then be
// registered from another file's static initializer, whatever order those run in. Callers share
// the one list through the reference.
std::vector<CommandEntry>& extraCommands() {
    static std::vector<CommandEntry> sExtra;
    return sExtra;
}

// Built on first use for the same reason as extraCommands(). The steps stay in the order in which
// they were registered.
std::vector<std::function<void(CommandContext&)>>& setupSteps() {
    static std::vector<std::function<void(CommandContext&)>> sSetup;
    return sSetup;
}

// An empty function is dropped without an error, because calling one later would throw
// std::bad_function_call far from the place that registered it.
void registerSetup(std::function<void(CommandContext&)> setup) {
    if (setup) setupSteps().push_back(std::move(setup));
}

namespace {

// The upper limit for commands that take any number of arguments, such as select or echo. It is
// one below the largest size_t, so maxArgs + 1 still does not wrap around to 0.
constexpr std::size_t kMany = std::numeric_limits<std::size_t>::max() - 1;

// Fills one table row. minArgs and maxArgs count what follows the command name, with flags
// included: parent has 1 and 2, so "parent |world|set" has one argument and "parent -relative
// |world|set" two.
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
    // Adapts a member function to the general signature that extension commands use too. The cast
    // is not checked at run time, so a built-in command may be run only with a context that is a
    // ShellState. The member pointer is captured by value, since `fn` ends with this call.
    c.run = [fn](CommandContext& ctx, const Args& a) { (static_cast<ShellState&>(ctx).*fn)(a); };
    return c;
}

} // namespace

// The commands that are part of the shell, in a fixed table. It is static and constant, so
// extensions cannot change it; registerCommand() puts theirs into extraCommands() and uses this
// table to refuse names already in use.
const std::vector<CommandEntry>& ShellState::builtinCommands() {
    using S = ShellState;
    // Short names for the completion kinds, to keep the rows below readable. create and help
    // complete node types and command names instead and spell those out.
    const Complete none = Complete::Nothing, paths = Complete::Paths, files = Complete::Files;
    // Built on the first call and kept for the rest of the run. Some rows share a handler: move,
    // rotate, scale, pivot and shear all run cmdTransform, hide and show both run cmdVisibility. A
    // handler is passed nothing but the arguments, so the row itself does not tell it which
    // command was typed. When a row's usage changes, its two argument limits have to change with
    // it: tree allows 4, for two flags, a path and a depth.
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
        builtin(
            "tree", "tree [--json] [--all] [path] [depth]",
            "list the tree, outliner style (on a terminal the first 200 lines; --all: every one)",
            "tree |world 1", 0, 4, paths, &S::cmdTree),
        builtin("runtimes", "runtimes", "list the registered runtimes", "runtimes", 0, 0, none,
                &S::cmdRuntimes),
        builtin("select", "select [-add] [-subtree|-name] <path|pattern>...",
                "select items: paths, path patterns (|world|b*), names (-name c*); * and ? "
                "match within a name; -add keeps the selection",
                "select -add -name c*", 1, kMany, paths, &S::cmdSelect),
        builtin("deselect", "deselect <path>...", "remove items from the selection",
                "deselect |world|box", 1, kMany, paths, &S::cmdDeselect),
        builtin("clear", "clear", "empty the selection", "clear", 0, 0, none, &S::cmdClear),
        builtin("selection", "selection [--json]",
                "show the selection and its closest common ancestor", "selection", 0, 1, none,
                &S::cmdSelection),
        builtin("info", "info [--json] [path]",
                "show an item: kind, transform, attributes, visibility, box, world matrix",
                "info |world|box", 0, 2, paths, &S::cmdInfo),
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
        builtin("attrs", "attrs [--json]", "list the attributes of the selected items", "attrs", 0,
                1, none, &S::cmdAttrs),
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
        builtin("parent", "parent [-relative] <path>",
                "move the selected items under an item, kept in place (-relative: keep local "
                "values)",
                "parent |world|set", 1, 2, paths, &S::cmdParent),
        builtin("reorder", "reorder <name>...", "reorder the children of the selected item",
                "reorder ball box cam set", 1, kMany, none, &S::cmdReorder),
        builtin("hide", "hide", "hide the selected items", "hide", 0, 0, none, &S::cmdVisibility),
        builtin("show", "show", "show the selected items", "show", 0, 0, none, &S::cmdVisibility),
        builtin("undo", "undo", "undo the last edit (and put back the selection it changed)",
                "undo", 0, 0, none, &S::cmdUndo),
        builtin("redo", "redo", "redo the last undone edit", "redo", 0, 0, none, &S::cmdRedo),
        builtin("history", "history", "list the undo stack", "history", 0, 0, none, &S::cmdHistory),
        builtin("matrix", "matrix [--json] [path]", "print world matrices (inclusiveMatrix)",
                "matrix |world|set,/stage/cube", 0, 2, paths, &S::cmdMatrix),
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
    // A reference to the one table, so it stays valid after the call and costs no copy.
    return table;
}

// Adds a command from an extension, or throws and leaves both tables as they were. The entry is
// taken by value, so it can be moved into the list at the end.
void registerCommand(CommandEntry entry) {
    // Compares whole names, with upper and lower case distinct, so "Load" is free although "load"
    // is taken. It refers to `entry` by reference, so the checks have to come before the entry is
    // moved from.
    const auto taken = [&](const std::vector<CommandEntry>& table) {
        return std::any_of(table.begin(), table.end(),
                           [&](const CommandEntry& c) { return c.name == entry.name; });
    };
    // Keeps names unique across both tables, so a name stands for one command. An entry called
    // load is refused because of the built-in one; a new name with a function passes once, and the
    // same name a second time is refused by the check of extraCommands(). The test for `run`
    // catches an empty function here, where the caller can still see the error.
    if (entry.name.empty() || !entry.run || taken(ShellState::builtinCommands()) ||
        taken(extraCommands()))
        throw std::invalid_argument("Cannot add the shell command '" + entry.name +
                                    "': the name is empty or taken, or it has nothing to run.");
    // Growing the list can move its entries in memory, so a pointer or reference to an extension
    // command must not be kept across a registration.
    extraCommands().push_back(std::move(entry));
}

} // namespace VeskShell
