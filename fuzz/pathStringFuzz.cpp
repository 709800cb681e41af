// SPDX-License-Identifier: Apache-2.0
// Feeds arbitrary bytes to PathString::path. Every input must give a path or
// one of the path-string exceptions; anything else (a crash, a sanitizer
// report, another exception) is a fault. Parsed paths that the text form can
// express must come back unchanged from PathString::string and a new parse.
//
// Set-up: runtime "alpha" uses '|' alone and shares '/' with "beta"; "beta"
// also uses the byte 0xE9. Their hierarchy handlers accept some candidate
// paths and reject others, so both orders of the shared-separator probe are
// reached. "alpha" parses its own one-segment format "!a.b.c".
// An input whose first byte is 0x01 is parsed with the segment separator
// "::" instead of ",".
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/path.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/stringUtils.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace Vesk_v3;

namespace {

class FuzzItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "fuzz"; }
};

// Accepts a path when the length of its last component has the given parity.
class ParityHandler : public HierarchyHandler {
public:
    explicit ParityHandler(std::size_t parity) : fParity(parity) {}
    Hierarchy::Ptr hierarchy(const SceneItem::Ptr&) const override { return nullptr; }
    SceneItem::Ptr createItem(const Path& path) const override {
        if (path.back().string().size() % 2 != fParity) return nullptr;
        return std::make_shared<FuzzItem>(path);
    }
    Hierarchy::ChildFilter childFilter() const override { return {}; }

private:
    std::size_t fParity;
};

struct Setup {
    Setup() {
        RunTimeMgr::Handlers alphaHandlers;
        alphaHandlers.hierarchyHandler = std::make_shared<ParityHandler>(0);
        alpha = RunTimeMgr::instance().register_("alpha", alphaHandlers);
        RunTimeMgr::Handlers betaHandlers;
        betaHandlers.hierarchyHandler = std::make_shared<ParityHandler>(1);
        beta = RunTimeMgr::instance().register_("beta", betaHandlers);

        PathString::registerPathComponentSeparator(alpha, '|');
        PathString::registerPathComponentSeparator(alpha, '/');
        PathString::registerPathComponentSeparator(beta, '/');
        PathString::registerPathComponentSeparator(beta, '\xe9');

        const Rtid id = alpha;
        PathString::setCreateSingleSegmentPathFn(alpha, [id](const std::string& text) {
            // Its own format cannot hold the characters it prints with.
            if (text.size() < 2 || text[0] != '!' || text.find_first_of("|,:") != std::string::npos)
                return Path();
            return Path(
                PathSegment(PathComponent::toComponents(split(text.substr(1), '.')), id, '|'));
        });
    }
    Rtid alpha = 0;
    Rtid beta = 0;
};

// Whether the text form promises that `path` prints to a text that parses
// back to it. It does not for
// - a segment without components: it prints as nothing, leaving an empty
//   piece between segment separators;
// - a segment whose first or last component is empty: the parse collapses
//   leading component separators and drops one trailing one ("||b" and
//   "|b|" are both the segment "b");
// - printed segments that the segment separator does not split back apart:
//   with "::", a component ending in ':' runs into the separator that
//   follows it ("|a:" then "::" reads as "|a" then ":/...").
bool roundTripPromised(const Path& path, const std::string& separator) {
    std::vector<std::string> printed;
    for (const PathSegment& segment : path.getSegments()) {
        if (segment.empty() || segment.components().front().string().empty() ||
            segment.components().back().string().empty())
            return false;
        printed.push_back(segment.string());
    }
    return split(PathString::string(path), separator) == printed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Setup setup;
    (void)setup;

    std::string text(reinterpret_cast<const char*>(data), size);
    std::string separator = ",";
    if (!text.empty() && text[0] == '\x01') {
        separator = "::";
        text.erase(0, 1);
    }
    PathString::setPathSegmentSeparator(separator);

    Path parsed;
    try {
        parsed = PathString::path(text);
    } catch (const EmptyPathSegment&) {
        return 0;
    } catch (const InvalidPath&) {
        return 0;
    } catch (const InvalidPathComponentSeparator&) {
        return 0;
    }

    const std::string printed = PathString::string(parsed);
    if (!roundTripPromised(parsed, separator)) return 0;
    try {
        if (PathString::path(printed) != parsed) __builtin_trap();
    } catch (const std::exception&) {
        __builtin_trap();
    }
    return 0;
}
