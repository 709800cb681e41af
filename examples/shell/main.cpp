// SPDX-License-Identifier: Apache-2.0
// vesk-shell: the example host. With a file argument it runs that script;
// without one it reads commands from standard input: on a terminal with line
// editing, history and completion (lineEditor.h), otherwise as a script.
#include "lineEditor.h"
#include "shell.h"

#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#ifdef VESK_SHELL_HAVE_GLTF
#include "gltfCommands.h"
#endif

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: vesk-shell [script.vsh]\n";
        return 2;
    }
#ifdef VESK_SHELL_HAVE_GLTF
    VeskShell::registerGltfCommands();
#endif
    VeskShell::Shell shell(std::cout);
    if (argc == 2) {
        std::ifstream in(argv[1]);
        if (!in) {
            std::cerr << "vesk-shell: cannot open " << argv[1] << "\n";
            return 2;
        }
        const std::string script = argv[1];
        const std::size_t slash = script.rfind('/');
        if (slash != std::string::npos) shell.setBaseDirectory(script.substr(0, slash));
        return shell.run(in, false) ? 0 : 1;
    }
    if (isatty(0)) return VeskShell::runTerminal(shell);
    return shell.run(std::cin, false) ? 0 : 1;
}
