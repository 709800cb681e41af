// SPDX-License-Identifier: Apache-2.0
/// @file pathString.h
/// PathString converts between Path values and their text form, as written in
/// scripts, saved selections and user-interface fields.
///
/// The text is a list of segment strings joined by one process-wide segment
/// separator (default ","); each segment string begins with the component
/// separator character of its runtime, for example "|a|b,/c/d". Runtimes
/// register the separator characters they use; several runtimes may share
/// one, and parsing then asks each of them, in registration order, whether an
/// item exists at the candidate path (one Hierarchy::createItem per candidate).
/// Text of a single piece whose first character no runtime registered is in
/// some runtime's own format and goes to the single-segment creators.
///
/// Three steps can be replaced: building a path from parsed segments, turning a
/// path into text and parsing a one-segment text of a runtime's own format.
/// All settings are process-wide and unsynchronised; a call that throws leaves
/// them unchanged. Parsing walks the text once through views of it, without
/// temporary strings: one table probe per component (a component text not
/// interned yet costs one allocation more) and, with the default path creator,
/// one allocation per segment (its components) plus two for the path (its
/// segment list and its flattened components): "|a|b,/c/d" costs four. The
/// std::string argument is the caller's: a literal longer than the string's
/// small buffer (15 characters with libstdc++) costs one allocation more to pass. The
/// settings are copied once per parse, and string() holds the creator it runs,
/// so creators may change the settings, themselves included, while they run.
#pragma once

#include "api.h"
#include "path.h"
#include "pathSegment.h"
#include "rtid.h"

#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vesk_v3 {

/// A path string with an empty segment: two adjacent segment separators, one
/// at the start or the end, or a segment string that is its separator alone.
/// what() is the whole path string.
class VESK_API EmptyPathSegment : public std::runtime_error {
public:
    /// Remembers the whole path string.
    explicit EmptyPathSegment(const std::string& pathString);
    /// The whole path string.
    const std::string& pathString() const noexcept { return fPathString; }

private:
    std::string fPathString;
};

/// A path string that names no item: no single-segment creator accepted it, or
/// no runtime sharing a separator has an item at the candidate path. what() is
/// the whole path string.
class VESK_API InvalidPath : public std::runtime_error {
public:
    /// Remembers the whole path string.
    explicit InvalidPath(const std::string& pathString);
    /// The whole path string.
    const std::string& pathString() const noexcept { return fPathString; }

private:
    std::string fPathString;
};

/// A segment string whose first character no runtime registered as its
/// component separator. what() is the segment string.
class VESK_API InvalidPathComponentSeparator : public std::out_of_range {
public:
    /// Remembers the segment string and its unknown first character.
    InvalidPathComponentSeparator(const std::string& segmentString, char separator);
    /// The unregistered first character.
    char separator() const noexcept { return fSeparator; }
    /// The segment string.
    const std::string& segmentString() const noexcept { return fSegmentString; }

private:
    char fSeparator;
    std::string fSegmentString;
};

/// Conversion between paths and their text form; settings are process-wide.
namespace PathString {

/// Builds a path from parsed segments; the default joins them into one Path.
using CreatePathFn = std::function<Path(const std::vector<PathSegment>&)>;
/// Parses a one-segment text in a runtime's own format.
using CreateSingleSegmentPathFn = std::function<Path(const std::string&)>;
/// Turns a path into text.
using StringFn = std::function<std::string(const Path&)>;

///
/// Example:
/// @code
/// Path p = PathString::path("|world|cube");   // a runtime that registered '|'
/// std::string text = PathString::string(p);   // "|world|cube"
/// @endcode
/// Parses `text`; the empty text gives Path(). Throws EmptyPathSegment,
/// InvalidPathComponentSeparator or InvalidPath for text that names no path;
/// exceptions from the creators and from Hierarchy::createItem pass through.
VESK_API Path path(const std::string& text);
/// The path's text, made by the string creator (default: the segments'
/// strings joined by the segment separator; "" for an empty path). A replaced
/// creator is held for its call (one reference-count increment), so it may
/// replace itself; the default is called directly.
VESK_API std::string string(const Path& path);

/// The process-wide segment separator; "," by default.
VESK_API std::string pathSegmentSeparator();
/// Any non-empty string. Throws std::invalid_argument for an empty one.
VESK_API void setPathSegmentSeparator(const std::string& separator);

/// Adds `runTimeId` to the runtimes using `separator` (a second entry if it is
/// there already). Throws InvalidRunTimeId for an unregistered runtime.
VESK_API void registerPathComponentSeparator(const Rtid& runTimeId, char separator);
/// Removes the first entry of `runTimeId` for `separator`; nothing if it has
/// none. Throws std::out_of_range (message: the character's code) when no
/// runtime at all uses `separator`.
VESK_API void unregisterPathComponentSeparator(const Rtid& runTimeId, char separator);
/// The runtimes using `separator`, in registration order.
VESK_API std::list<Rtid> pathComponentSeparatorRunTimeIds(char separator);

/// The current path creator.
VESK_API CreatePathFn createPathFn();
/// Throws std::invalid_argument for an empty function.
VESK_API void setCreatePathFn(const CreatePathFn& fn);

/// Throws std::out_of_range when the runtime has no creator.
VESK_API CreateSingleSegmentPathFn createSingleSegmentPathFn(const Rtid& runTimeId);
/// Replaces the runtime's creator; an empty function is stored too (parsing
/// then throws std::bad_function_call when it reaches it). Throws
/// InvalidRunTimeId for an unregistered runtime.
VESK_API void setCreateSingleSegmentPathFn(const Rtid& runTimeId,
                                           const CreateSingleSegmentPathFn& fn);

/// The current string creator.
VESK_API StringFn stringFn();
/// Throws std::invalid_argument for an empty function.
VESK_API void setStringFn(const StringFn& fn);

/// The parser's exceptions, also under the name of the functions that throw them.
using Vesk_v3::EmptyPathSegment;
using Vesk_v3::InvalidPath;
using Vesk_v3::InvalidPathComponentSeparator;

} // namespace PathString
} // namespace Vesk_v3
