// SPDX-License-Identifier: Apache-2.0
/// @file baseUndoableCommands.h
/// Bases for commands that act on one item, known by its Path (never by the
/// item object, which may be released and re-created between undo and redo).
///
/// SetValueUndoableCommand<T> and SetValue3UndoableCommand<T> are what runtimes
/// derive from for commands that set one value (or three components) on an
/// item: the library instantiates them for float, double, const Matrix4d&,
/// bool and int, and for float and double respectively.
#pragma once

#include "api.h"
#include "path.h"
#include "types.h" // the exported Matrix4d: a hidden one would hide its instantiation
#include "undoableCommand.h"

namespace Vesk_v3 {

/// A command on the item at one path.
class VESK_API BaseUndoableCommand : public UndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<BaseUndoableCommand>;

    /// The command acts on the item at path.
    explicit BaseUndoableCommand(const Path& path);
    ~BaseUndoableCommand() override;

    /// The path of the item the command acts on.
    const Path& path() const noexcept { return fPath; }

private:
    const Path fPath;
};

/// A command that sets one value of type T on an item; runtimes derive from it.
template <typename T> class VESK_API SetValueUndoableCommand : public BaseUndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<SetValueUndoableCommand>;

    /// The command acts on the item at path.
    explicit SetValueUndoableCommand(const Path& path);
    ~SetValueUndoableCommand() override;

    /// Updates the value the command applies; returns whether it was accepted.
    virtual bool set(T value) = 0;
};

/// A command that sets three components of type T on an item; runtimes derive from it.
template <typename T> class VESK_API SetValue3UndoableCommand : public BaseUndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<SetValue3UndoableCommand>;

    /// The command acts on the item at path.
    explicit SetValue3UndoableCommand(const Path& path);
    ~SetValue3UndoableCommand() override;

    /// Updates the x, y, z the command applies; returns whether they were accepted.
    virtual bool set(T x, T y, T z) = 0;
};

/// @cond VESK_INTERNAL
// Explicit instantiations, exported from the library.
extern template class SetValueUndoableCommand<float>;
extern template class SetValueUndoableCommand<double>;
extern template class SetValueUndoableCommand<const Matrix4d&>;
extern template class SetValueUndoableCommand<bool>;
extern template class SetValueUndoableCommand<int>;
extern template class SetValue3UndoableCommand<float>;
extern template class SetValue3UndoableCommand<double>;
/// @endcond

} // namespace Vesk_v3
