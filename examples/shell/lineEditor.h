// SPDX-License-Identifier: Apache-2.0
// The terminal front end of vesk-shell: line editing, a history kept in
// ~/.vesk_shell_history and Tab completion of commands, paths, files and
// node types, through libedit's readline interface when the build found
// libedit; without it, plain lines with a prompt. Only for a terminal:
// scripts and piped input go through Shell::run and never see any of this.
//
// The history file is best effort: without HOME, or where it cannot be read
// or written, the session simply has no saved history.
#pragma once

namespace VeskShell {

class Shell;

// Prints the greeting, reads and runs lines until `quit` or end of input,
// and asks (y/N) before unsaved edits are discarded. Returns the exit code.
int runTerminal(Shell& shell);

} // namespace VeskShell
