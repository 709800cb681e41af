// SPDX-License-Identifier: Apache-2.0
// load, save, dump, new, generate: the commands that read, write or replace
// the whole document.
#include "shellState.h"

#include <new>
#include <unistd.h>

namespace VeskShell {

namespace {
const std::string kRecordPrefix = "# vesk-shell: ";
} // namespace

std::string ShellState::sceneText() const {
    std::string text = VeskRef::Runtime::dump(fRuntimes);
    if (!fRecordWriter) return text;
    const std::vector<std::string> records = fRecordWriter();
    if (records.empty()) return text;
    // Before the closing line: nothing may follow it.
    std::size_t end = text.rfind("\nend\n");
    end = end == std::string::npos ? text.size() : end + 1;
    std::string lines;
    for (const auto& r : records)
        lines += kRecordPrefix + r + "\n";
    return text.insert(end, lines);
}

void ShellState::cmdLoad(const Args& a) {
    std::string text;
    if (a[1].empty()) throw CommandError{a[0], "", "no file name given; usage: load <file>"};
    const std::string reason = readRegularFile(fileName(a[1]), text);
    if (!reason.empty()) throw CommandError{a[0], a[1], reason};
    // A byte order mark some editors write is no part of the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    checkInterrupt(a[0]);
    if (!confirmDiscard("load " + a[1])) return;
    try {
        VeskRef::Runtime::load(text, fRuntimes); // all or nothing
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw CommandError{a[0], a[1], e.what()};
    }
    scenesReplaced();
    // What extensions recorded (mounted documents) comes back; what cannot
    // (a document's file is gone) is said, and the scenes stay loaded.
    std::vector<std::string> records;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        if (text.compare(at, kRecordPrefix.size(), kRecordPrefix) == 0) {
            std::string r = text.substr(at + kRecordPrefix.size(), eol - at - kRecordPrefix.size());
            if (!r.empty() && r.back() == '\r') r.pop_back();
            records.push_back(std::move(r));
        }
        at = eol + 1;
    }
    std::vector<std::string> warnings;
    if (!records.empty() && fRecordReader) warnings = fRecordReader(records);
    std::size_t n = 0;
    walk(
        roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; }, -1, false);
    note() << "loaded " << printable(a[1]) << ": " << n << " items\n";
    for (const auto& w : warnings)
        error("warning: load '" + printable(a[1]) + "': " + printable(w));
}

void ShellState::cmdSave(const Args& a) {
    if (a[1].empty()) throw CommandError{a[0], "", "no file name given; usage: save <file>"};
    const std::string file = fileName(a[1]);
    const std::string reason = writeFileAtomically(file, sceneText());
    if (!reason.empty()) throw CommandError{a[0], a[1], reason};
    markSaved();
    note() << "saved " << printable(fullPath(file)) << "\n";
}

void ShellState::cmdDump(const Args&) {
    const std::string text = sceneText();
    if (!options.terminal) {
        fOut << text; // the scene file's very text, for a file or a pipe
        return;
    }
    // A person's terminal gets the file's control bytes escaped, line by line.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t eol = text.find('\n', at);
        if (eol == std::string::npos) eol = text.size();
        fOut << printable(text.substr(at, eol - at)) << "\n";
        at = eol + 1;
    }
}

void ShellState::cmdNew(const Args&) {
    if (!confirmDiscard("start a new scene")) return;
    VeskRef::Runtime::clear(fRuntimes); // all or nothing
    scenesReplaced();
    note() << "new scene: empty\n";
}

void ShellState::cmdGenerate(const Args& a) {
    int n = 0, fanout = 10;
    if (!toInt(a[1], n) || n < 0)
        throw CommandError{a[0], a[1], "the node count is a whole number >= 0"};
    if (a.size() == 3 && (!toInt(a[2], fanout) || fanout < 1))
        throw CommandError{a[0], a[2], "the fanout is a whole number >= 1"};
    if (!confirmDiscard("generate a scene")) return;
    // A scene that cannot fit in the machine's memory is refused before it
    // is tried: where the system overcommits, the attempt would not fail but
    // end the process once the memory is touched.
    const double need = static_cast<double>(n) * (sizeof(VeskRef::SceneModel::Node) + 16);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0 && need > static_cast<double>(pages) * pageSize)
        throw std::bad_alloc();
    // Built beside the current scenes, which stay as they are if building
    // or clearing fails; the swap cannot fail, and a generated scene has no
    // gateway to link.
    VeskRef::SceneModel built;
    built.generate(static_cast<std::size_t>(n), "world", static_cast<std::size_t>(fanout));
    checkInterrupt(a[0]); // Ctrl-C while building: the scenes are untouched
    VeskRef::Runtime::clear(fRuntimes);
    fRuntimes.front()->scene().swap(built);
    scenesReplaced();
    note() << "generated " << n << " nodes below |world\n";
}

} // namespace VeskShell
