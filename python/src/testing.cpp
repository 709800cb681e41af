// SPDX-License-Identifier: Apache-2.0
// vesk._testing: small C++ callers for the tests and the speed figures. They
// prove that C++ reaches objects written in Python, and give the trivial
// bound functions that are the floor of any binding's call.
#include "common.h"

#include <vesk/attribute.h>
#include <vesk/hierarchy.h>
#include <vesk/notification.h>
#include <vesk/pathString.h>
#include <vesk/sceneNotification.h>
#include <vesk/subject.h>
#include <vesk/transform3d.h>

#include <chrono>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

// Ignores what a notification holds and counts deliveries, so a test can compare count() with the
// number of notify calls. Nothing sets fCount back to 0; a fresh count needs a new observer.
class CountingObserver : public Observer {
public:
    void operator()(const Notification&) override { ++fCount; }
    std::size_t fCount = 0;
};

// What a host's undo queue does with commands: keeps them, and runs them later.
class CommandQueue {
public:
    // Shares ownership of the command with the caller. The same command pushed twice is kept, and
    // run, twice.
    void push(const std::shared_ptr<UndoableCommand>& cmd) { fCmds.push_back(cmd); }
    // Keeps no record of what has run: calling it twice executes each command twice. An exception
    // from a command ends the loop with the earlier ones already executed.
    void executeAll() {
        for (const auto& c : fCmds)
            c->execute();
    }
    // Goes backwards because a later command may rest on the state an earlier one left: A, B, C
    // pushed in that order are undone as C, B, A.
    void undoAll() {
        for (auto it = fCmds.rbegin(); it != fCmds.rend(); ++it)
            (*it)->undo();
    }
    void redoAll() {
        for (const auto& c : fCmds)
            c->redo();
    }
    void clear() { fCmds.clear(); }
    std::size_t size() const { return fCmds.size(); }

private:
    std::vector<std::shared_ptr<UndoableCommand>> fCmds;
};

} // namespace

// Stands outside the unnamed namespace, since a specialization must sit in a namespace enclosing
// its template, and before bindTesting, since it must be declared before a use that would
// instantiate the general form.
template <> struct RefusesNone<CommandQueue> : std::true_type {};

// Observer has to be registered with pybind11 before this runs: CountingObserver names it as its
// base, and pybind11 raises an error for an unregistered base class.
void bindTesting(py::module_& m) {
    py::module_ t = m.def_submodule("_testing", "C++ helpers for the tests and the speed figures.");
    t.def(
        "noop1", [](const py::object&) { return 0; }, py::arg("a"),
        "A trivial bound function of one argument.");
    t.def(
        "noop2", [](const py::object&, const py::object&) { return false; }, py::arg("a"),
        py::arg("b"), "A trivial bound function of two arguments.");
    // Set against noop1, the extra time is the cost of turning the argument into a Path.
    t.def(
        "noopPath", [](const Path&) { return 0; }, py::arg("path"),
        "A bound function taking a Path and doing nothing.");

    py::class_<CountingObserver, Observer, std::shared_ptr<CountingObserver>>(
        t, "CountingObserver", "A C++ observer counting its notifications.")
        .def(py::init<>(), "Count 0.")
        .def(
            "count", [](const CountingObserver& o) { return o.fCount; }, "The count.");
    py::class_<CommandQueue>(t, "CommandQueue", "A C++ holder of commands, like an undo queue.")
        .def(py::init<>(), "Empty.")
        .def("push", &CommandQueue::push, py::arg("cmd"), "Keeps `cmd`.")
        .def("executeAll", &CommandQueue::executeAll, "execute() on each, first to last.")
        .def("undoAll", &CommandQueue::undoAll, "undo() on each, last to first.")
        .def("redoAll", &CommandQueue::redoAll, "redo() on each, first to last.")
        .def("clear", &CommandQueue::clear, "Drops every command.")
        .def("__len__", &CommandQueue::size, "The number of commands kept.");

    // Python crosses into C++ once and the loop stays here. Each pass sends the same object; a
    // `times` of 0 or less sends nothing.
    t.def(
        "notifyTimes",
        [](Subject& s, const Notification& n, int times) {
            for (int i = 0; i < times; ++i)
                s.notify(n);
        },
        py::arg("subject"), py::arg("notification"), py::arg("times"),
        "Calls subject.notify(notification) `times` times from C++.");
    // Builds a new ObjectAdd for each pass, which dies once that notify call returns, so a
    // reference to it must not be kept beyond the call.
    t.def(
        "notifyObjectAddTimes",
        [](Subject& s, const std::shared_ptr<SceneItem>& item, int times) {
            for (int i = 0; i < times; ++i)
                s.notify(ObjectAdd(item));
        },
        py::arg("subject"), py::arg("item"), py::arg("times"),
        "Notifies an ObjectAdd made in C++ `times` times (Python observers get copies).");
    // Reads through the virtual translation(), so an object implemented in Python is called back
    // on every pass. The sum lets the caller check the values: an x of 2 read 3 times gives 6.
    t.def(
        "translationTimes",
        [](const std::shared_ptr<Transform3d>& t, int times) {
            const auto start = std::chrono::steady_clock::now();
            double sum = 0;
            for (int i = 0; i < times; ++i)
                sum += t->translation().x();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            return py::make_tuple(elapsed.count(), sum);
        },
        py::arg("transform3d"), py::arg("times"),
        "Calls translation() `times` times from C++; (seconds, sum of x).");
    // `text` becomes a std::string before the clock starts, so that conversion is not timed. A
    // path of size 3 parsed 4 times returns 12 as the second value.
    t.def(
        "parseTimes",
        [](const std::string& text, int times) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t sizes = 0;
            for (int i = 0; i < times; ++i)
                sizes += PathString::path(text).size();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            return py::make_tuple(elapsed.count(), sizes);
        },
        py::arg("text"), py::arg("times"),
        "Parses `text` `times` times in a C++ loop; (seconds, sum of sizes).");
    t.def(
        "translationOf",
        [](const Path& path) {
            return Transform3d::transform3d(Hierarchy::createItem(path))->translation();
        },
        py::arg("path"), "C++ making the item at `path` and reading its translation.");
    t.def(
        "inclusiveMatrixOf",
        [](const Path& path) {
            return Transform3d::transform3d(Hierarchy::createItem(path))->inclusiveMatrix();
        },
        py::arg("path"), "C++ making the item at `path` and reading its world matrix.");
    t.def(
        "childrenOf", [](const std::shared_ptr<Hierarchy>& h) { return h->children(); },
        py::arg("hierarchy"), "C++ calling hierarchy.children().");
    t.def(
        "attributeNameOf", [](const std::shared_ptr<Attribute>& a) { return a->name(); },
        py::arg("attribute"), "C++ calling attribute.name().");
    // Joins name and type with a colon, in the order children() gives: a child `a` of type `Mesh`
    // becomes `a:Mesh`. No children gives an empty list.
    t.def(
        "childNames",
        [](const Path& path) {
            std::vector<std::string> names;
            for (const auto& c : Hierarchy::hierarchy(Hierarchy::createItem(path))->children())
                names.push_back(c->nodeName() + ":" + c->nodeType());
            return names;
        },
        py::arg("path"), "C++ walking the children of the item at `path`: name:type each.");
}

} // namespace VeskPy
