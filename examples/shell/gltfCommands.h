// SPDX-License-Identifier: Apache-2.0
// The example host's glTF commands, added to the shell's command table:
//
//   open <file> [<name>]   mounts a glTF document as runtime <name> (default:
//                          the file's stem) below a new reference node <name>:
//                          at the top of an empty scene, else below the first
//                          top-level node (so paths read |world|truck,/Body/...)
//   write <name> [<file>]  saves the document to its own file (its edits are
//                          then saved) or a copy to <file> (.gltf or .glb by
//                          the extension); prints the full path written.
//                          When the document's own file changed on disk
//                          since it was read or written, write <name> asks
//                          on a terminal and is refused in a script; naming
//                          the file writes it as asked
//   close <name>           closes one document (asked first on a terminal
//                          when it has unsaved edits); its node stays, and
//                          the undo steps that edited it go
//   docs [--json]          lists the open documents and which are unsaved
//
// A refused file prints one error line and changes nothing: no runtime, no
// gateway node, undo history and selection as they were. The documents belong
// to the Shell that opened them and close with it. save records each open
// document in the scene file (a "# vesk-shell: mount <name> <node> <file>"
// line, the file absolute and percent-encoded) and load opens it again below
// that node; a document whose file is gone is named in a warning and its node
// stays empty. new and generate close every document; a document whose
// gateway node went away (deleted by another runtime's edit) is closed at the
// next of these commands.
#pragma once

namespace VeskShell {

// Registers open, write, close and docs (registerCommand); call once, before the
// Shell is made. Throws std::invalid_argument if called twice.
void registerGltfCommands();

} // namespace VeskShell
