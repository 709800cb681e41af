// SPDX-License-Identifier: Apache-2.0
// The greeting and Tab completion a terminal front end shows.
#include "shellState.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace VeskShell {

// Builds the greeting line and completes the last word before the cursor. complete() splits the
// line; a lone word is matched against command names, and otherwise the command's entry decides
// between command names, node types, files and scene paths. Each candidate is the full replacement
// for the word, not its missing tail. completionWord() returns that word from the same split, and
// completionEnds() tells whether a chosen candidate is finished or can still be extended.
std::string ShellState::greeting() const {
    std::size_t n = 0;
    walk(
        roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; }, -1, false);
    std::string scene =
        n == 0 ? "the scene is empty" : "the scene has " + std::to_string(n) + " items";
    return "vesk-shell: runtimes ref (|) and nested (/), " + scene +
           "; `help` lists the commands, `help <command>` explains one, Tab completes.";
}

std::vector<std::string> ShellState::completePath(const std::string& word) const {
    // The parent is the text before the last separator of any kind.
    std::string separators = ",";
    for (const auto& rt : fRuntimes)
        separators += rt->separator();
    // The separators form a set of characters: with | and / known, "|a|b/c" is cut at index 4 and
    // the parent is "|a|b". "|a" is cut at 0, which leaves no parent, so the roots are offered.
    const std::size_t cut = word.find_last_of(separators);
    std::string parentText = cut == std::string::npos ? "" : word.substr(0, cut);
    // Just after a comma the next segment has only its separator: "|a|b,/c" leaves "|a|b,", and
    // the comma must go before the text can name an item.
    while (!parentText.empty() && parentText.back() == ',')
        parentText.pop_back();
    SceneItemList candidates;
    if (parentText.empty()) {
        candidates = roots();
    } else {
        try {
            const auto parent = Hierarchy::createItem(PathString::path(parentText));
            const auto h = parent ? Hierarchy::hierarchy(parent) : nullptr;
            if (h) candidates = h->children();
        } catch (const std::exception&) {
            return {};
        }
    }
    std::vector<std::string> out;
    for (const auto& c : candidates) {
        std::string text = itemText(c);
        // Comparing the whole path text also drops children that print with another separator than
        // the one typed.
        if (text.compare(0, word.size(), word) == 0) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> ShellState::completeFile(const std::string& word) const {
    const std::size_t slash = word.rfind('/');
    const std::string dirPart = slash == std::string::npos ? "" : word.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? word : word.substr(slash + 1);
    const std::string dir = fileName(dirPart.empty() ? "." : dirPart);
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        // Hidden names are offered only once the typed part itself begins with a dot.
        if (name[0] == '.' && (prefix.empty() || prefix[0] != '.')) continue;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        // stat() follows links, so a link to a directory gets the slash too; when it fails, the
        // name is offered as a plain file.
        const bool isDir = stat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back(dirPart + name + (isDir ? "/" : ""));
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// The words of the line before the cursor; the last is the one completed
// (empty after a blank).
Args completionWords(const std::string& line) {
    Args w = words(line);
    // A blank ends the previous word: "create " completes a new, empty argument 1 instead of the
    // command.
    if (line.empty() || line.back() == ' ' || line.back() == '\t') w.emplace_back();
    if (w.empty()) w.emplace_back();
    return w;
}

} // namespace

std::string ShellState::completionWord(const std::string& line) const {
    return completionWords(line).back();
}

std::vector<std::string> ShellState::complete(const std::string& line) const {
    Args w = completionWords(line);
    const std::string& word = w.back();
    std::vector<std::string> out;
    const auto offer = [&](const std::string& s) {
        if (s.compare(0, word.size(), word) == 0) out.push_back(s);
    };
    if (w.size() == 1) {
        for (const auto& c : builtinCommands())
            offer(c.name);
        for (const auto& c : extraCommands())
            offer(c.name);
        std::sort(out.begin(), out.end());
        return out;
    }
    const CommandEntry* entry = findCommand(w.front());
    if (!entry) return out;
    // Word 0 is the command, so the index is the argument's number: for "create Xform g " it is 3,
    // the parent.
    const std::size_t argIndex = w.size() - 1;
    switch (entry->complete) {
    case Complete::Nothing:
        break;
    case Complete::Commands:
        for (const auto& c : builtinCommands())
            offer(c.name);
        for (const auto& c : extraCommands())
            offer(c.name);
        std::sort(out.begin(), out.end());
        break;
    case Complete::NodeTypes:
        if (argIndex == 1)
            for (const auto& t : VeskRef::SceneModel::knownNodeTypes())
                offer(t);
        else if (argIndex == 3)
            out = completePath(word);
        break;
    case Complete::Files:
        out = completeFile(word);
        break;
    case Complete::Paths:
        if (entry->name == "select" && argIndex == 1 && !word.empty() && word[0] == '-') {
            for (const char* o : {"-add", "-name", "-subtree"})
                offer(o);
            break;
        }
        out = completePath(word);
        break;
    }
    return out;
}

bool ShellState::completionEnds(const std::string& word) const {
    // The slash also separates nested scene paths, so a directory on disk is looked for first.
    if (!word.empty() && word.back() == '/') {
        struct stat st {};
        if (stat(fileName(word).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    }
    try {
        const auto it = Hierarchy::createItem(PathString::path(word));
        const auto h = it ? Hierarchy::hierarchy(it) : nullptr;
        // An item with children can go on with a further path part; text that resolves to no item
        // counts as finished.
        return !(h && h->hasChildren());
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace VeskShell
