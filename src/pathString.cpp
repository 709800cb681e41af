// SPDX-License-Identifier: Apache-2.0
#include <vesk/pathString.h>

#include "pathParsing.h"
#include <vesk/hierarchy.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/stringUtils.h>

#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace Vesk_v3 {

EmptyPathSegment::EmptyPathSegment(const std::string& pathString)
    : std::runtime_error(pathString), fPathString(pathString) {}

InvalidPath::InvalidPath(const std::string& pathString)
    : std::runtime_error(pathString), fPathString(pathString) {}

InvalidPathComponentSeparator::InvalidPathComponentSeparator(const std::string& segmentString,
                                                             char separator)
    : std::out_of_range(segmentString), fSeparator(separator), fSegmentString(segmentString) {}

namespace PathString {

namespace {

Path defaultCreatePath(const std::vector<PathSegment>& segments) {
    return Path(segments);
}

std::string defaultString(const Path& path);

// The settings below are never destroyed, as every static of the library
// (releaseAtUnload.h): a destructor running at unload may still make a path.
std::string& gPathSegmentSeparator = *new std::string(",");
CreatePathFn& gCreatePathFn = *new CreatePathFn(defaultCreatePath);
// Whether gCreatePathFn is defaultCreatePath, which the parser then calls
// directly, moving its segments in.
bool gCreatePathIsDefault = true;
std::unordered_map<Rtid, CreateSingleSegmentPathFn>& gCreateSingleSegmentPathFns =
    *new std::unordered_map<Rtid, CreateSingleSegmentPathFn>;
// The string creator, or null for the default, which string() then calls
// directly. Shared so that a call holds the creator it runs: a creator may
// replace itself (or be replaced by what it calls) while it runs.
std::shared_ptr<const StringFn>& gStringFn = *new std::shared_ptr<const StringFn>;
// Per separator character, its runtimes in registration order (an unordered
// multimap does not promise that order). A character has a key only while it
// has at least one runtime.
std::unordered_map<char, std::vector<Rtid>>& gCompSepToRunTime =
    *new std::unordered_map<char, std::vector<Rtid>>;

std::string defaultString(const Path& path) {
    if (path.empty()) return {};
    const auto& segments = path.getSegments();
    std::string result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i != 0) result += gPathSegmentSeparator;
        result += segments[i].string();
    }
    return result;
}

// The runtimes of `separator`, or null when there are none.
const std::vector<Rtid>* runTimesOf(char separator) {
    const auto found = gCompSepToRunTime.find(separator);
    return found == gCompSepToRunTime.end() ? nullptr : &found->second;
}

// A text in some runtime's own format: the first creator that returns a
// non-empty path decides. The creators are copied first so that one that
// replaces itself or others while running cannot pull the table from under
// the loop.
Path parseSingleSegment(const std::string& text) {
    std::vector<CreateSingleSegmentPathFn> creators;
    creators.reserve(gCreateSingleSegmentPathFns.size());
    for (const auto& entry : gCreateSingleSegmentPathFns)
        creators.push_back(entry.second);
    for (const auto& create : creators) {
        Path result = create(text);
        if (!result.empty()) return result;
    }
    throw InvalidPath(text);
}

} // namespace

Path path(const std::string& text) {
    if (text.empty()) return Path();
    // Copies: the creators and Hierarchy::createItem run runtime code, which
    // may change the settings (a runtime that registers itself lazily).
    const std::string segmentSeparator = gPathSegmentSeparator;
    if (endsWith(text, segmentSeparator)) throw EmptyPathSegment(text);

    // The pieces are those of split(text, segmentSeparator), walked as views.
    const std::size_t width = segmentSeparator.size();
    const auto pieceEnd = [&](std::size_t start) {
        const std::size_t found =
            width == 0 ? std::string::npos : text.find(segmentSeparator, start);
        return found == std::string::npos ? text.size() : found;
    };
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size(); start = pieceEnd(start) + width)
        ++count;
    // One piece is the whole text, since the text does not end with a separator.
    if (count == 1 && !runTimesOf(text.front())) return parseSingleSegment(text);

    const bool defaultCreate = gCreatePathIsDefault;
    CreatePathFn createPath;
    if (!defaultCreate) createPath = gCreatePathFn;
    const auto create = [&](const std::vector<PathSegment>& segments) {
        return defaultCreate ? Path(segments) : createPath(segments);
    };

    std::vector<PathSegment> segments;
    segments.reserve(count);
    for (std::size_t start = 0, end = 0; start < text.size(); start = end + width) {
        end = pieceEnd(start);
        const std::string_view piece(text.data() + start, end - start);
        if (piece.empty()) throw EmptyPathSegment(text);
        const char c = piece.front();
        const std::vector<Rtid>* found = runTimesOf(c);
        if (!found) throw InvalidPathComponentSeparator(std::string(piece), c);
        if (piece.size() == 1) throw EmptyPathSegment(text);

        if (found->size() == 1) {
            segments.emplace_back(parseComponents(piece, c), found->front(), c);
            continue;
        }
        // Several runtimes share the character: the first, in registration
        // order, that has an item at the candidate path takes the segment.
        const std::vector<Rtid> candidates = *found;
        const std::vector<PathComponent> components = parseComponents(piece, c);
        bool taken = false;
        for (const Rtid id : candidates) {
            segments.emplace_back(components, id, c);
            if (Hierarchy::createItem(create(segments))) {
                taken = true;
                break;
            }
            segments.pop_back();
        }
        if (!taken) throw InvalidPath(text);
    }
    // The default creator's result without copying the segments once more.
    return defaultCreate ? Path(std::move(segments)) : createPath(segments);
}

std::string string(const Path& path) {
    if (!gStringFn) return defaultString(path);
    const std::shared_ptr<const StringFn> running = gStringFn;
    return (*running)(path);
}

std::string pathSegmentSeparator() {
    return gPathSegmentSeparator;
}

void setPathSegmentSeparator(const std::string& separator) {
    if (separator.empty()) throw std::invalid_argument("Path segment separator cannot be empty.");
    gPathSegmentSeparator = separator;
}

void registerPathComponentSeparator(const Rtid& runTimeId, char separator) {
    if (!RunTimeMgr::instance().hasId(runTimeId)) throw InvalidRunTimeId(runTimeId);
    const auto found = gCompSepToRunTime.find(separator);
    if (found != gCompSepToRunTime.end()) {
        found->second.push_back(runTimeId);
    } else {
        // Built before it goes in, so that a failed allocation leaves no empty key.
        gCompSepToRunTime.emplace(separator, std::vector<Rtid>{runTimeId});
    }
}

void unregisterPathComponentSeparator(const Rtid& runTimeId, char separator) {
    const auto found = gCompSepToRunTime.find(separator);
    if (found == gCompSepToRunTime.end()) {
        // The code as a signed char, whatever the platform's char signedness.
        throw std::out_of_range(
            std::to_string(static_cast<int>(static_cast<signed char>(separator))));
    }
    std::vector<Rtid>& ids = found->second;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        if (*it == runTimeId) {
            ids.erase(it);
            break;
        }
    }
    if (ids.empty()) gCompSepToRunTime.erase(found);
}

std::list<Rtid> pathComponentSeparatorRunTimeIds(char separator) {
    const std::vector<Rtid>* found = runTimesOf(separator);
    if (!found) return {};
    return std::list<Rtid>(found->begin(), found->end());
}

CreatePathFn createPathFn() {
    return gCreatePathFn;
}

void setCreatePathFn(const CreatePathFn& fn) {
    if (!fn) throw std::invalid_argument("Path creator function cannot be empty.");
    using Plain = Path (*)(const std::vector<PathSegment>&);
    const Plain* plain = fn.target<Plain>();
    const bool isDefault = plain && *plain == &defaultCreatePath;
    gCreatePathFn = fn;
    gCreatePathIsDefault = isDefault;
}

CreateSingleSegmentPathFn createSingleSegmentPathFn(const Rtid& runTimeId) {
    const auto found = gCreateSingleSegmentPathFns.find(runTimeId);
    if (found == gCreateSingleSegmentPathFns.end()) {
        throw std::out_of_range("unordered_map::at: key not found");
    }
    return found->second;
}

void setCreateSingleSegmentPathFn(const Rtid& runTimeId, const CreateSingleSegmentPathFn& fn) {
    if (!RunTimeMgr::instance().hasId(runTimeId)) throw InvalidRunTimeId(runTimeId);
    CreateSingleSegmentPathFn copy = fn;
    gCreateSingleSegmentPathFns.insert_or_assign(runTimeId, std::move(copy));
}

StringFn stringFn() {
    return gStringFn ? *gStringFn : StringFn(defaultString);
}

void setStringFn(const StringFn& fn) {
    if (!fn) throw std::invalid_argument("String creator function cannot be empty.");
    using Plain = std::string (*)(const Path&);
    const Plain* plain = fn.target<Plain>();
    if (plain && *plain == &defaultString) {
        gStringFn.reset();
        return;
    }
    // Made before the old one is let go, so that a failure changes nothing.
    gStringFn = std::make_shared<const StringFn>(fn);
}

} // namespace PathString
} // namespace Vesk_v3
