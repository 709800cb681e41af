// The example host's glTF commands: open a glTF document as a runtime below a
// gateway node of the reference scene, and save a mounted document.
//
//   open <file> [<name>]   mounts the document as runtime <name> (default: the
//                          file's stem) below a new reference node <name>: at
//                          the top of an empty scene, else below the first
//                          top-level node (so paths read |world|truck,/Body/...)
//   write <name> [<file>]  saves the document to its own file or to <file>
//                          (.gltf or .glb by the extension)
//   docs                   lists the open documents
//
// A refused file prints one error line and changes nothing: no runtime, no node.
#pragma once

#include "refRuntime.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace VeskShell {

class GltfCommands {
public:
    // `resolve` turns a file argument into the name to open (the shell's base folder).
    GltfCommands(std::ostream& out, VeskRef::Runtime::Ptr reference,
                 std::function<std::string(const std::string&)> resolve);
    ~GltfCommands();

    // Whether `command` is one of these commands.
    bool handles(const std::string& command) const;
    // Runs one; throws std::exception with the reason on failure, changing nothing.
    void run(const std::vector<std::string>& args);
    // Lines for the shell's help, in its format.
    void help(std::ostream& out) const;

private:
    struct Doc;
    std::ostream& fOut;
    VeskRef::Runtime::Ptr fReference;
    std::function<std::string(const std::string&)> fResolve;
    std::vector<std::unique_ptr<Doc>> fDocs;
};

} // namespace VeskShell
