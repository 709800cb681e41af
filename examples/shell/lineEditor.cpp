// SPDX-License-Identifier: Apache-2.0
#include "lineEditor.h"

#include "shell.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifdef VESK_SHELL_HAVE_LIBEDIT
#include <editline/readline.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace VeskShell {

namespace {

volatile std::sig_atomic_t gCancelled = 0;
// Set while the quit that the end of input at the prompt stands for runs.
bool sEndOfInput = false;

bool yes(const std::string& answer) {
    const std::size_t first = answer.find_first_not_of(" \t");
    return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

// One line from the person. Returns false at the end of input; `cancelled`
// tells a Ctrl-C apart from it.
bool readLine(const char* prompt, std::string& line, bool& cancelled);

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
char** completeLine(const char*, int start, int end) {
    rl_attempted_completion_over = 1; // no file names from libedit itself
    const std::string line(rl_line_buffer, rl_line_buffer + end);
    sMatches = sShell->complete(line);
    if (sMatches.empty()) return nullptr;
    // An item with children or a directory is seldom the end of the word.
    rl_completion_append_character =
        sMatches.size() == 1 && !sShell->completionEnds(sMatches.front()) ? 0 : ' ';
    // libedit replaces the text from `start`: what was typed there stays,
    // and the rest of each answer follows it.
    const std::string word = sShell->completionWord(line);
    const std::string typed = line.substr(static_cast<std::size_t>(start));
    for (auto& m : sMatches)
        if (m.compare(0, word.size(), word) == 0) m.replace(0, word.size(), typed);
    // A finished word in an open quote gets its closing quote.
    if (sMatches.size() == 1 && rl_completion_append_character == ' ' &&
        std::count(typed.begin(), typed.end(), '"') % 2 == 1)
        sMatches.front() += '"';
    return rl_completion_matches("", nextMatch);
}

// libedit reads its keys here. SIGINT is blocked but while the wait, so a
// Ctrl-C that comes at any moment ends the read: ppoll unblocks it and waits
// in one step, and a flag set before the wait is seen before it.
int readKey(FILE*) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, &old);
    int key = EOF;
    for (;;) {
        if (gCancelled) break;
        pollfd p{0, POLLIN, 0};
        const int ready = ppoll(&p, 1, nullptr, &old);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        unsigned char c = 0;
        const ssize_t n = read(0, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n == 1) key = c;
        break;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return key;
}

std::string historyFile() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    return std::string(home) + "/.vesk_shell_history";
}

bool readLine(const char* prompt, std::string& line, bool& cancelled) {
    gCancelled = 0;
    Shell::clearInterrupt();
    char* raw = readline(prompt);
    if (gCancelled) Shell::clearInterrupt(); // it cancelled this line only
    cancelled = gCancelled != 0;
    if (!raw) return false;
    line = raw;
    std::free(raw);
    // A Ctrl-C that came while the line was being typed drops it.
    if (gCancelled) {
        cancelled = true;
        return false;
    }
    return true;
}

#else

bool readLine(const char* prompt, std::string& line, bool& cancelled) {
    gCancelled = 0;
    Shell::clearInterrupt();
    std::cout << prompt << std::flush;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (gCancelled) Shell::clearInterrupt(); // it cancelled this line only
    cancelled = gCancelled != 0;
    if (!got) std::cin.clear();
    return got && !cancelled;
}

#endif

} // namespace

void noteInterrupt() {
    gCancelled = 1;
}

int runTerminal(Shell& shell) {
    if (!shell.options().quiet) std::cout << shell.greeting() << "\n";
#ifdef VESK_SHELL_HAVE_LIBEDIT
    sShell = &shell;
    rl_readline_name = "vesk-shell";
    // The shell's own handler sees Ctrl-C (main.cpp); libedit only reads.
    rl_catch_signals = 0;
    rl_getc_function = readKey;
    // Only blanks end a word: a path such as |world|set,/stage is one word.
    static char breaks[] = " \t";
    rl_basic_word_break_characters = breaks;
    rl_completer_word_break_characters = breaks;
    rl_attempted_completion_function = completeLine;
    using_history();
    stifle_history(1000);
    const std::string history = historyFile();
    if (!history.empty()) read_history(history.c_str()); // missing or unreadable: none
#endif
    shell.setConfirm([](const std::string& question) {
        std::string answer;
        bool cancelled = false;
        if (readLine(question.c_str(), answer, cancelled)) return yes(answer);
        // Ctrl-D answers as the N of [y/N] does, but at the question that
        // the end of input at the prompt asked: a second Ctrl-D, or a
        // terminal that is gone, leaves.
        if (!cancelled && sEndOfInput) return true;
        std::cout << "\n";
        return false; // Ctrl-C: keep the edits
    });
    while (!shell.finished()) {
        std::string line;
        bool cancelled = false;
        if (!readLine("vesk> ", line, cancelled)) {
            std::cout << "\n";
            if (cancelled) continue; // Ctrl-C: a fresh prompt
            // End of input (Ctrl-D) is a quit, asked like one.
            sEndOfInput = true;
            const bool quit = shell.execute("quit") && shell.finished();
            sEndOfInput = false;
            if (quit) break;
            continue;
        }
#ifdef VESK_SHELL_HAVE_LIBEDIT
        if (line.find_first_not_of(" \t") != std::string::npos) {
            const HIST_ENTRY* last =
                history_length > 0 ? history_get(history_base + history_length - 1) : nullptr;
            if (!last || line != last->line) add_history(line.c_str());
            // Written at once: a session that ends any other way keeps it.
            if (!history.empty()) write_history(history.c_str()); // best effort
        }
#endif
        shell.execute(line);
        std::cout.flush();
    }
#ifdef VESK_SHELL_HAVE_LIBEDIT
    if (!history.empty()) write_history(history.c_str()); // best effort
    sShell = nullptr;
#endif
    shell.setConfirm(nullptr);
    return std::cout ? 0 : 1;
}

} // namespace VeskShell
