// The example host: a command interpreter that installs a Scene and the
// global selection, registers two reference runtimes ("ref" with separator
// '|' and "nested" with '/', hung below a gateway of the first), and lets a
// person or a script work with the scene through the Vesk library only:
// paths from PathString, items from Hierarchy::createItem, interfaces from
// the factories, edits as undoable commands on an undo stack the shell keeps,
// and a log of what its observers heard.
//
// Commands are one per line; `help` lists them. In a script every line is
// echoed after "> ". A failing command prints one line
// "error: <command> '<argument>': <reason>" and changes nothing; a line
// starting with "!" is expected to fail (its error is printed, and it is a
// failure of the script if it succeeds).
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

namespace VeskShell {

class ShellState;

class Shell {
public:
    // Installs the scene and the global selection and registers the
    // runtimes; the destructor undoes all of it. One Shell at a time.
    explicit Shell(std::ostream& out);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Runs the lines of `in` until its end or `quit`. Interactive: a prompt
    // and no echo. Returns false if a command failed unexpectedly (or a "!"
    // line succeeded).
    bool run(std::istream& in, bool interactive);
    // Runs one line; returns whether it went as expected.
    bool execute(const std::string& line);
    // Whether `quit` was given.
    bool finished() const;
    // Relative file names of load and save are taken from here (the
    // directory of the script being run); empty: the current directory.
    void setBaseDirectory(const std::string& directory);

private:
    std::unique_ptr<ShellState> fState;
};

} // namespace VeskShell
