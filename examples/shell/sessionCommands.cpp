// SPDX-License-Identifier: Apache-2.0
// help, log, echo, quit.
#include "shellState.h"

#include <algorithm>
#include <vector>

namespace VeskShell {

// Handlers for the shell's session commands, each given the words of one line with the command
// name in a[0]. They print to fOut and report bad arguments by throwing CommandError, which
// execute() turns into an error line. The log handler drains what heard() gathered, and the quit
// handler only raises a flag that Shell::run tests before reading on.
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
        // Pads to 48 columns but never cuts: a 10-character usage gains 38 spaces, a 60-character
        // one stays whole.
        usage.resize(std::max<std::size_t>(usage.size(), 48), ' ');
        fOut << "  " << usage << " " << c->help << "\n";
    }
    fOut << "  help <command> shows its usage and an example\n"
         << "  paths are path strings such as |world|box or |world|set,/stage/cube;\n"
         << "    select also takes patterns such as |world|b* (* and ? within a name)\n"
         << "  --json (tree, selection, info, attrs, matrix, docs) prints one JSON document\n"
         << "  a script stops at its first failing line (vesk-shell --keep-going runs on)\n"
         << "  a line starting with ! is expected to fail\n"
         << "  Ctrl-C cancels the line, or stops a command with nothing changed\n";
}

void ShellState::cmdLog(const Args& a) {
    if (a.size() > 1) {
        if (a[1] != "on" && a[1] != "off") throw CommandError{a[0], a[1], "on or off"};
        // Turning it on also prints the backlog, since execute() flushes fLog after this same
        // line.
        fLogAuto = a[1] == "on";
        return;
    }
    if (fLog.empty()) fOut << "(nothing heard)\n";
    for (const auto& l : fLog)
        fOut << "  heard " << l << "\n";
    if (fLogDropped) fOut << "  ... and " << fLogDropped << " more\n";
    // Emptied together with the dropped count, because heard() counts instead of storing once fLog
    // is full.
    fLog.clear();
    fLogDropped = 0;
}

void ShellState::cmdEcho(const Args& a) {
    for (std::size_t i = 1; i < a.size(); ++i)
        fOut << (i > 1 ? " " : "") << printable(a[i]);
    fOut << "\n";
}

void ShellState::cmdQuit(const Args&) {
    // Asks only if a confirm callback is set and edits are unsaved; declining still counts as
    // success.
    if (!confirmDiscard("quit")) return;
    quit = true;
}

} // namespace VeskShell
