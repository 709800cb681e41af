// SPDX-License-Identifier: Apache-2.0
// vesk-shell: the example host. With a file argument it runs that script,
// with -c the commands given; without either it reads commands from standard
// input: on a terminal with line editing, history and completion
// (lineEditor.h), otherwise as a script. `vesk-shell --help` lists the options.
#include "lineEditor.h"
#include "shell.h"
#include "shellState.h"

#include <vesk/versionInfo.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef VESK_SHELL_HAVE_GLTF
#include "gltfCommands.h"
#endif

namespace {

const char* const kUsage =
    "usage: vesk-shell [options] [script.vsh]\n"
    "       vesk-shell [options] -c COMMANDS...\n"
    "Runs the commands of a script, of -c or of standard input (on a terminal: line\n"
    "editing, Tab completion and a history in ~/.vesk_shell_history). `help` inside\n"
    "the shell lists its commands.\n"
    "\n"
    "options:\n"
    "  -c COMMANDS   run COMMANDS (one command per line) instead of a script; may be\n"
    "                given more than once\n"
    "  --echo        print each line of a script after \"> \" before its output\n"
    "                (the default when the output is a terminal)\n"
    "  --keep-going  run the rest of a script after a failing line (default: stop)\n"
    "  --quiet       no confirmations such as \"selected 2 item(s)\": only what a\n"
    "                command is asked to print, and errors\n"
    "  --help        print this help and exit\n"
    "  --version     print the version of the library and exit\n"
    "\n"
    "Errors go to the standard error. Relative file names are taken relative to the\n"
    "current directory. Ctrl-C cancels the line being typed, or stops the running\n"
    "command with nothing changed; a second Ctrl-C before the command could stop\n"
    "ends the program.\n"
    "Exit status: 0 when every line went as expected (an interactive session that\n"
    "ended with quit or Ctrl-D), 1 when a line failed, was interrupted or the output\n"
    "could not be written, 2 for a bad option or a script that cannot be read.\n";

std::string versionLine() {
    using Vesk_v3::VersionInfo;
    std::ostringstream s;
    s << "vesk-shell: vesk version " << VersionInfo::getMajorVersion() << '.'
      << VersionInfo::getMinorVersion() << '.' << VersionInfo::getPatchLevel() << " ("
      << VersionInfo::getBuildDate() << ", build " << VersionInfo::getBuildNumber() << ", commit "
      << std::string(VersionInfo::getGitCommit()).substr(0, 7) << ", branch "
      << VersionInfo::getGitBranch() << ")";
    return s.str();
}

extern "C" void onInterrupt(int) {
    // A second Ctrl-C while the first is still waiting to be taken (a step
    // that cannot stop) ends the program as Ctrl-C ends other tools.
    if (VeskShell::Shell::interruptPending()) {
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    VeskShell::Shell::interrupt();
    VeskShell::noteInterrupt();
}

// Ctrl-C reaches the shell instead of ending it; without SA_RESTART a read
// waiting for input returns, so the prompt can drop the line.
void catchInterrupts() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, nullptr);
}

// A failed write to the standard output is a failure of the run, as it is
// for cat: the output is what a script was run for.
int finish(int code) {
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "vesk-shell: cannot write the output\n";
        return 1;
    }
    return code;
}

} // namespace

int main(int argc, char** argv) {
    VeskShell::Shell::Options options;
    bool echo = false, echoGiven = false;
    std::vector<std::string> commands;
    std::string script;
    bool haveScript = false, haveCommands = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return finish(0);
        }
        if (arg == "--version") {
            std::cout << versionLine() << "\n";
            return finish(0);
        }
        if (arg == "--echo") {
            echo = echoGiven = true;
        } else if (arg == "--keep-going") {
            options.stopOnError = false;
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "-c") {
            if (i + 1 == argc) {
                std::cerr << "vesk-shell: -c needs the commands to run\n" << kUsage;
                return 2;
            }
            commands.emplace_back(argv[++i]);
            haveCommands = true;
        } else if (arg == "--") {
            if (i + 1 < argc) {
                script = argv[++i];
                haveScript = true;
            }
            if (i + 1 < argc) {
                std::cerr << "vesk-shell: one script at most\n" << kUsage;
                return 2;
            }
        } else if (arg == "-") {
            // Standard input, as without a script.
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "vesk-shell: unknown option " << VeskShell::printable(arg) << "\n"
                      << kUsage;
            return 2;
        } else if (haveScript) {
            std::cerr << "vesk-shell: one script at most\n" << kUsage;
            return 2;
        } else {
            script = arg;
            haveScript = true;
        }
    }
    if (haveScript && haveCommands) {
        std::cerr << "vesk-shell: a script or -c, not both\n" << kUsage;
        return 2;
    }
    std::string text;
    if (haveScript) {
        const std::string reason = VeskShell::Shell::readScript(script, text);
        if (!reason.empty()) {
            std::cerr << "vesk-shell: cannot run " << VeskShell::printable(script) << ": " << reason
                      << "\n";
            return 2;
        }
    }
#ifdef VESK_SHELL_HAVE_GLTF
    VeskShell::registerGltfCommands();
#endif
    const bool outputIsTerminal = isatty(1) != 0;
    options.terminal = outputIsTerminal;
    VeskShell::Shell shell(std::cout, std::cerr);
    catchInterrupts();
    if (haveScript || haveCommands || !isatty(0)) {
        // Scripts echo their lines where a person watches, so that each
        // output follows its command; -c prints only what was asked.
        options.echo = echoGiven ? echo : (haveScript || !haveCommands) && outputIsTerminal;
        shell.setOptions(options);
        if (haveCommands) {
            for (const auto& c : commands)
                text += c + "\n";
        }
        if (haveScript || haveCommands) {
            std::istringstream in(text);
            return finish(shell.run(in, false) ? 0 : 1);
        }
        return finish(shell.run(std::cin, false) ? 0 : 1);
    }
    options.echo = echoGiven && echo;
    shell.setOptions(options);
    return finish(VeskShell::runTerminal(shell));
}
