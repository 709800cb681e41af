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

// Prints the greeting (not with Options::quiet), reads and runs lines until
// `quit` or end of input, and asks (y/N) before unsaved edits are discarded.
// Ctrl-C at the prompt drops the line typed so far, at a question answers
// no; so does Ctrl-D at a question, but for the one Ctrl-D at the prompt
// asked, where a second Ctrl-D leaves. The history is written after every line, so that no way out
// loses it. Returns the exit code: 0 once the session ended normally, 1 if the output could not be
// written.
int runTerminal(Shell& shell);

// Called from the SIGINT handler (with Shell::interrupt): a read waiting for
// the person returns, and the line is dropped.
void noteInterrupt();

} // namespace VeskShell
