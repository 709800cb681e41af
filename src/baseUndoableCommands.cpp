// SPDX-License-Identifier: Apache-2.0
#include <vesk/baseUndoableCommands.h>

namespace Vesk_v3 {

// The path is kept as given: an empty one is accepted here without an error.
BaseUndoableCommand::BaseUndoableCommand(const Path& path) : fPath(path) {}

BaseUndoableCommand::~BaseUndoableCommand() = default;

template <typename T>
SetValueUndoableCommand<T>::SetValueUndoableCommand(const Path& path) : BaseUndoableCommand(path) {}

template <typename T> SetValueUndoableCommand<T>::~SetValueUndoableCommand() = default;

template <typename T>
SetValue3UndoableCommand<T>::SetValue3UndoableCommand(const Path& path)
    : BaseUndoableCommand(path) {}

template <typename T> SetValue3UndoableCommand<T>::~SetValue3UndoableCommand() = default;

// The template members are defined in this source, so other sources can link only the
// instantiations listed here; a further value type needs its own line.
template class SetValueUndoableCommand<float>;
template class SetValueUndoableCommand<double>;
// Instantiated for the const reference itself, which is a different type from plain Matrix4d.
template class SetValueUndoableCommand<const Matrix4d&>;
template class SetValueUndoableCommand<bool>;
template class SetValueUndoableCommand<int>;
template class SetValue3UndoableCommand<float>;
template class SetValue3UndoableCommand<double>;

} // namespace Vesk_v3
