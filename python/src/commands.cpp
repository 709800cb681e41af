// SPDX-License-Identifier: Apache-2.0
// Commands: UndoableCommand, CompositeUndoableCommand, BaseUndoableCommand
// and the value-setting command bases, all implementable in Python.
#include "common.h"

#include <vesk/baseUndoableCommands.h>
#include <vesk/undoableCommand.h>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

// Routes C++ virtual calls to a Python subclass: the override macro takes the GIL, asks
// getOverride for a Python method of that name, and goes on to its C++ fallback or failure when
// there is none. keepAlive finds PyBacked by dynamic_cast; without that base, a shared pointer
// held by C++ would not keep the Python half of the command alive.
class PyUndoableCommand : public UndoableCommand, public PyBacked {
public:
    void execute() override { PYBIND11_OVERRIDE(void, UndoableCommand, execute, ); }
    // There is no C++ fallback, so a subclass lacking undo or redo can still be constructed and
    // fails with a RuntimeError when the method is called. super().undo() ends the same way,
    // because the base-call mark skips the Python method.
    void undo() override { PYBIND11_OVERRIDE_PURE(void, UndoableCommand, undo, ); }
    void redo() override { PYBIND11_OVERRIDE_PURE(void, UndoableCommand, redo, ); }
};

// All three methods fall back to C++ here, so a Python subclass may override just one and keep the
// list forwarding for the others.
class PyCompositeUndoableCommand : public CompositeUndoableCommand, public PyBacked {
public:
    using CompositeUndoableCommand::CompositeUndoableCommand;
    void execute() override { PYBIND11_OVERRIDE(void, CompositeUndoableCommand, execute, ); }
    void undo() override { PYBIND11_OVERRIDE(void, CompositeUndoableCommand, undo, ); }
    void redo() override { PYBIND11_OVERRIDE(void, CompositeUndoableCommand, redo, ); }
};

// pybind11 needs a trampoline derived from the exact class being bound, hence one instantiation
// per Base. getOverride also looks up Base's type info, so Python overrides would be ignored for a
// Base that was never registered.
template <typename Base> class PyPathCommand : public Base, public PyBacked {
public:
    using Base::Base;
    void execute() override { PYBIND11_OVERRIDE(void, Base, execute, ); }
    void undo() override { PYBIND11_OVERRIDE_PURE(void, Base, undo, ); }
    void redo() override { PYBIND11_OVERRIDE_PURE(void, Base, redo, ); }
};

template <typename T> class PySetValue : public PyPathCommand<SetValueUndoableCommand<T>> {
public:
    using PyPathCommand<SetValueUndoableCommand<T>>::PyPathCommand;
    bool set(T value) override {
        // pybind11 converts None to false, so a Python set() without a return statement reports
        // the value as not accepted. A str result does not convert and raises a TypeError.
        PYBIND11_OVERRIDE_PURE(bool, SetValueUndoableCommand<T>, set, value);
    }
};

template <typename T> class PySetValue3 : public PyPathCommand<SetValue3UndoableCommand<T>> {
public:
    using PyPathCommand<SetValue3UndoableCommand<T>>::PyPathCommand;
    bool set(T x, T y, T z) override {
        // The components go as three positional arguments, so the Python signature is set(self, x,
        // y, z), not one tuple.
        PYBIND11_OVERRIDE_PURE(bool, SetValue3UndoableCommand<T>, set, x, y, z);
    }
};

template <typename T> void bindSetValue(py::module_& m, const char* name, const char* type) {
    using C = SetValueUndoableCommand<T>;
    // The joined docstring is a temporary that lives until this chained statement ends; pybind11
    // copies it while creating the type.
    Class<C, BaseUndoableCommand, PySetValue<T>, std::shared_ptr<C>>(
        m, name,
        (std::string("SetValueUndoableCommand<") + type +
         ">: a command setting one value on the item at a path.")
            .c_str())
        .def(py::init<const Path&>(), py::arg("path"), "A command on the item at `path`.")
        .def("set", &C::set, py::arg("value"),
             "Updates the value the command applies; whether it was accepted.");
}

template <typename T> void bindSetValue3(py::module_& m, const char* name, const char* type) {
    using C = SetValue3UndoableCommand<T>;
    Class<C, BaseUndoableCommand, PySetValue3<T>, std::shared_ptr<C>>(
        m, name,
        (std::string("SetValue3UndoableCommand<") + type +
         ">: a command setting three components on the item at a path.")
            .c_str())
        .def(py::init<const Path&>(), py::arg("path"), "A command on the item at `path`.")
        .def("set", &C::set, py::arg("x"), py::arg("y"), py::arg("z"),
             "Updates the x, y, z the command applies; whether they were accepted.");
}

} // namespace

void bindCommands(py::module_& m) {
    // Class marks these methods as base calls. For super().execute() the mark is {self,
    // "execute"}; the trampoline clears it and runs the C++ body, so a redo() made from there
    // still reaches Python.
    Class<UndoableCommand, PyUndoableCommand, std::shared_ptr<UndoableCommand>>(
        m, "UndoableCommand",
        "An edit that can be executed, undone and redone. Derive and define undo and redo "
        "(execute defaults to redo).")
        .def(py::init<>(), "A command; derive to give it undo and redo.")
        .def("execute", &UndoableCommand::execute, "Performs the edit; default: redo().")
        .def("undo", &UndoableCommand::undo, "Reverts the edit.")
        .def("redo", &UndoableCommand::redo, "Performs the edit again.");

    using Composite = CompositeUndoableCommand;
    // Calling this class directly from Python builds the plain C++ object; a Python subclass gets
    // the trampoline. keepAlive returns the holder of a plain one unchanged.
    Class<Composite, UndoableCommand, PyCompositeUndoableCommand, std::shared_ptr<Composite>>(
        m, "CompositeUndoableCommand",
        "Runs a list of commands as one: forwards on execute and redo, backwards on undo.")
        .def(py::init<>(), "An empty composite.")
        .def(py::init<const Composite::CmdList&>(), py::arg("undoableCommands"),
             "A composite sharing the given commands.")
        .def_static(
            "create",
            [](const Composite::CmdList& cmds) { return std::make_shared<Composite>(cmds); },
            py::arg("undoableCommands"), "A composite sharing the given commands.")
        .def("append", &Composite::append, py::arg("cmd"),
             "Adds `cmd` at the end; None is kept and skipped when run.")
        .def("cmdsList", &Composite::cmdsList, "The commands, in order.")
        .def("execute", &Composite::execute, "Each child's execute(), first to last.")
        .def("undo", &Composite::undo, "Each child's undo(), last to first.")
        .def("redo", &Composite::redo, "Each child's redo(), first to last.");

    // Must follow UndoableCommand and precede the value commands, since pybind11 refuses an
    // unregistered base. execute, undo and redo are inherited from the UndoableCommand binding.
    Class<BaseUndoableCommand, UndoableCommand, PyPathCommand<BaseUndoableCommand>,
          std::shared_ptr<BaseUndoableCommand>>(m, "BaseUndoableCommand",
                                                "A command acting on the item at a path.")
        .def(py::init<const Path&>(), py::arg("path"), "A command on the item at `path`.")
        .def("path", &BaseUndoableCommand::path, "The path of the item the command acts on.");

    // A further instantiation also needs its VESK_PY_KEEP_ALIVE line and a DowncastHook entry in
    // common.h.
    bindSetValue<float>(m, "SetValueUndoableCommand_float", "float");
    bindSetValue<double>(m, "SetValueUndoableCommand_double", "double");
    // T is the reference type itself, matching the spelling in common.h;
    // SetValueUndoableCommand<Matrix4d> would be a different, unregistered class.
    bindSetValue<const Matrix4d&>(m, "SetValueUndoableCommand_Matrix4d", "const Matrix4d&");
    bindSetValue<bool>(m, "SetValueUndoableCommand_bool", "bool");
    bindSetValue<int>(m, "SetValueUndoableCommand_int", "int");
    bindSetValue3<float>(m, "SetValue3UndoableCommand_float", "float");
    bindSetValue3<double>(m, "SetValue3UndoableCommand_double", "double");
}

} // namespace VeskPy
