// SPDX-License-Identifier: Apache-2.0
#include "lineEditor.h"

#include "shell.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifdef VESK_SHELL_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

namespace VeskShell {

namespace {

bool yes(const std::string& answer) {
    const std::size_t first = answer.find_first_not_of(" \t");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

#ifdef VESK_SHELL_HAVE_LIBEDIT

Shell* sShell = nullptr;
std::vector<std::string> sMatches;

char* nextMatch(const char*, int state) {
    static std::size_t next;
    if (state == 0) next = 0;
    if (next >= sMatches.size()) return nullptr;
    return strdup(sMatches[next++].c_str());
}

// The shell decides what the word is (a whole path, a file name): the line
// up to the cursor goes to Shell::complete.
char** completeLine(const char*, int, int end) {
    rl_attempted_completion_over = 1; // no file names from libedit itself
    const std::string line(rl_line_buffer, rl_line_buffer + end);
    sMatches = sShell->complete(line);
    if (sMatches.empty()) return nullptr;
    return rl_completion_matches("", nextMatch);
}

std::string historyFile() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.vesk_shell_history";
}

#endif

} // namespace

int runTerminal(Shell& shell) {
    std::cout << shell.greeting() << "\n";
    bool ok = true;
#ifdef VESK_SHELL_HAVE_LIBEDIT
    sShell = &shell;
    rl_readline_name = "vesk-shell";
    // Only blanks end a word: a path such as |world|set,/stage is one word.
    static char breaks[] = " \t";
    rl_basic_word_break_characters = breaks;
    rl_completer_word_break_characters = breaks;
    rl_attempted_completion_function = completeLine;
    using_history();
    stifle_history(1000);
    const std::string history = historyFile();
    if (!history.empty()) read_history(history.c_str()); // missing or unreadable: none
    shell.setConfirm([](const std::string& question) {
        char* answer = readline(question.c_str());
        const bool go = !answer || yes(answer); // end of input: leave
        std::free(answer);
        return go;
    });
    while (!shell.finished()) {
        char* raw = readline("vesk> ");
        if (!raw) {
            // End of input (Ctrl-D) is a quit, asked like one.
            std::cout << "\n";
            if (shell.execute("quit") && shell.finished()) break;
            continue;
        }
        const std::string line = raw;
        std::free(raw);
        if (line.find_first_not_of(" \t") != std::string::npos) {
            const HIST_ENTRY* last =
                history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
            if (!last || line != last->line) add_history(line.c_str());
        }
        ok = shell.execute(line) && ok;
    }
    if (!history.empty()) write_history(history.c_str()); // best effort
    sShell = nullptr;
#else
    shell.setConfirm([](const std::string& question) {
        std::cout << question << std::flush;
        std::string answer;
        return !std::getline(std::cin, answer) || yes(answer);
    });
    while (!shell.finished()) {
        std::cout << "vesk> " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) {
            std::cout << "\n";
            std::cin.clear();
            if (shell.execute("quit") && shell.finished()) break;
            continue;
        }
        ok = shell.execute(line) && ok;
    }
#endif
    shell.setConfirm(nullptr);
    return ok ? 0 : 1;
}

} // namespace VeskShell
