// SPDX-License-Identifier: Apache-2.0
// The example host's glTF commands, added to the shell's command table:
//
//   open <file> [<name>]   mounts a glTF document as runtime <name> (default:
//                          the file's stem) below a new reference node <name>:
//                          at the top of an empty scene, else below the first
//                          top-level node (so paths read |world|truck,/Body/...)
//   write <name> [<file>]  saves the document to its own file or to <file>
//                          (.gltf or .glb by the extension)
//   docs                   lists the open documents
//
// A refused file prints one error line and changes nothing: no runtime, no
// gateway node, undo history and selection as they were. The documents belong
// to the Shell that opened them and close with it. load, new and generate
// close every document; a document whose gateway node went away (deleted by
// another runtime's edit) is closed at the next of these commands.
#pragma once

namespace VeskShell {

// Registers open, write and docs (registerCommand); call once, before the
// Shell is made. Throws std::invalid_argument if called twice.
void registerGltfCommands();

} // namespace VeskShell
