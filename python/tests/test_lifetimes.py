# SPDX-License-Identifier: Apache-2.0
"""Objects written in Python stay alive while C++ holds them (handlers,
commands, items, interfaces, attributes), observers stay weak, and Python
exceptions cross the library unchanged."""

import gc
import re
import weakref

import pytest

import dictruntime
import vesk
from conftest import P


class Cmd(vesk.UndoableCommand):
    def __init__(self, log, name):
        super().__init__()
        self.log, self.name = log, name
        self.payload = {"state": name}  # Python state that must survive

    def redo(self):
        self.log.append("redo " + self.payload["state"])

    def undo(self):
        self.log.append("undo " + self.payload["state"])


def collect():
    for _ in range(3):
        gc.collect()


def test_a_cpp_queue_keeps_python_commands_and_their_state():
    log = []
    queue = vesk._testing.CommandQueue()
    for name in ("a", "b"):
        queue.push(Cmd(log, name))
    composite = vesk.CompositeUndoableCommand([Cmd(log, "c")])
    composite.append(Cmd(log, "d"))
    queue.push(composite)
    del composite
    collect()
    queue.executeAll()
    queue.undoAll()
    assert log == ["redo a", "redo b", "redo c", "redo d", "undo d", "undo c", "undo b", "undo a"]


def test_commands_die_once_cpp_lets_go():
    queue = vesk._testing.CommandQueue()
    cmd = Cmd([], "x")
    ref = weakref.ref(cmd)
    queue.push(cmd)
    queue.push(cmd)  # the same object twice shares one keep-alive owner
    del cmd
    collect()
    assert ref() is not None
    queue.clear()
    collect()
    assert ref() is None


def test_composite_children_come_back_as_the_same_python_objects():
    log = []
    child = Cmd(log, "x")
    composite = vesk.CompositeUndoableCommand()
    composite.append(child)
    composite.append(None)
    assert composite.cmdsList()[0] is child and composite.cmdsList()[1] is None
    composite.execute()
    composite.undo()
    assert log == ["redo x", "undo x"]


def test_a_python_composite_subclass_runs_its_own_overrides():
    log = []

    class Logged(vesk.CompositeUndoableCommand):
        def execute(self):
            log.append("begin")
            super().execute()

    queue = vesk._testing.CommandQueue()
    c = Logged([Cmd(log, "a")])
    queue.push(c)
    del c
    collect()
    queue.executeAll()
    assert log == ["begin", "redo a"]


def test_pure_methods_not_overridden_raise_instead_of_crashing():
    class Half(vesk.UndoableCommand):
        def redo(self):
            pass

    queue = vesk._testing.CommandQueue()
    queue.push(Half())
    with pytest.raises(RuntimeError, match="pure virtual"):
        queue.undoAll()


def test_registered_handlers_and_the_items_they_make_outlive_the_script(scene):
    made = []

    class Item(vesk.SceneItem):
        def __init__(self, path):
            super().__init__(path)
            self.extra = "kept"

        def nodeType(self):
            return "PyNode"

    class Handler(vesk.HierarchyHandler):
        def __init__(self):
            super().__init__()
            self.calls = 0

        def createItem(self, path):
            self.calls += 1
            item = Item(path)
            made.append(weakref.ref(item))
            return item

        def hierarchy(self, item):
            return None

        def childFilter(self):
            return []

    mgr = vesk.RunTimeMgr.instance()
    rid = mgr.register_("lifetimes", vesk.RunTimeMgr.Handlers(hierarchyHandler=Handler()))
    vesk.PathString.registerPathComponentSeparator(rid, "/")
    try:
        collect()
        sel = vesk.ObservableSelection()
        sel.append(vesk.Hierarchy.createItem(P("/a")))
        vesk.SelectionAppendItem.createAndExecute(sel, vesk.Hierarchy.createItem(P("/b")))
        collect()
        # C++ (the selection) holds the items: their Python state is there.
        assert [i.extra for i in sel] == ["kept", "kept"]
        assert [i.nodeType() for i in sel] == ["PyNode", "PyNode"]
        assert mgr.hierarchyHandler(rid).calls >= 2
        sel.clear()
        collect()
        assert all(r() is None for r in made)
    finally:
        vesk.PathString.unregisterPathComponentSeparator(rid, "/")
        mgr.unregister(rid)


def test_handlers_die_when_unregistered():
    class Handler(vesk.Transform3dHandler):
        def transform3d(self, item):
            return None

    h = Handler()
    ref = weakref.ref(h)
    mgr = vesk.RunTimeMgr.instance()
    rid = mgr.register_("dying", vesk.RunTimeMgr.Handlers(transform3dHandler=h))
    assert mgr.transform3dHandler(rid) is h
    del h
    collect()
    assert ref() is not None
    mgr.unregister(rid)
    collect()
    assert ref() is None


def test_attribute_set_commands_keep_the_python_attribute(pyrt):
    item = vesk.Hierarchy.createItem(P("/world/cube"))
    attr = vesk.Attributes.attributes(item).attribute("size")
    ref = weakref.ref(attr)
    cmd = attr.setCmd(5.0)
    meta = attr.setMetadataCmd("unit", "cm")
    del attr
    collect()
    assert ref() is not None
    cmd.execute()
    meta.execute()
    fresh = vesk.Attributes.attributes(item).attribute("size")
    assert fresh.get() == 5.0 and fresh.getMetadata("unit") == vesk.Value("cm")
    cmd.undo()
    meta.undo()
    assert fresh.get() == 2.0 and not fresh.hasMetadata("unit")
    del cmd, meta
    collect()
    assert ref() is None


class Counter(vesk.Observer):
    def __init__(self):
        super().__init__()
        self.seen = []

    def __call__(self, notification):
        self.seen.append(type(notification).__name__)


def test_observers_stay_weak(scene):
    obs = Counter()
    ref = weakref.ref(obs)
    assert scene.addObserver(obs) and not scene.addObserver(obs)
    scene.notify(vesk.SceneChanged())
    assert obs.seen == ["SceneChanged"] and scene.nbObservers() == 1
    del obs
    collect()
    assert ref() is None
    scene.notify(vesk.SceneChanged())  # nobody to call, nothing to crash
    assert scene.nbObservers() == 0


def test_observers_on_items_and_globals_stay_weak(pyrt):
    item = vesk.Hierarchy.createItem(P("/world/cube"))
    obs = Counter()
    assert vesk.Transform3d.addObserver(item, obs)
    assert vesk.Object3d.addObserver(obs) and vesk.Attributes.addObserver(obs)
    vesk.Transform3d.transform3d(item).translate(1, 2, 3)
    vesk.Object3d.object3d(item).setVisibility(False)
    vesk.Attributes.attributes(item).attribute("count").set(4)
    assert obs.seen == ["Transform3dChanged", "VisibilityChanged", "AttributeChanged"]
    assert vesk.Transform3d.nbObservers(item) == 1
    del obs
    collect()
    assert vesk.Transform3d.nbObservers(item) == 0
    assert vesk.Object3d.nbObservers() == 0 and vesk.Attributes.nbObservers() == 0


def test_observers_may_keep_the_notifications_they_receive(pyrt):
    kept = []

    class Keeper(vesk.Observer):
        def __call__(self, n):
            kept.append(n)

    sel = vesk.ObservableSelection()
    obs = Keeper()
    sel.addObserver(obs)
    item = vesk.Hierarchy.createItem(P("/world/cube"))
    sel.append(item)
    with vesk.NotificationGuard(sel):
        sel.remove(item)
        sel.append(item)
    collect()
    assert kept[0].item() == item
    ops = list(kept[1])
    assert [op.opType for op in ops] == [vesk.SelectionCompositeNotification.RemoveOp,
                                         vesk.SelectionCompositeNotification.AppendOp]
    assert ops[0].item.path() == item.path()


def test_python_exceptions_cross_the_library_unchanged(scene, capfd):
    class Boom(Exception):
        pass

    class Handler(vesk.HierarchyHandler):
        def createItem(self, path):
            raise Boom("no item at " + str(path))

        def hierarchy(self, item):
            raise KeyError("hierarchy refused")

        def childFilter(self):
            return []

    class Item(vesk.SceneItem):
        def nodeType(self):
            return "X"

    mgr = vesk.RunTimeMgr.instance()
    rid = mgr.register_("raising", vesk.RunTimeMgr.Handlers(hierarchyHandler=Handler()))
    vesk.PathString.registerPathComponentSeparator(rid, "/")
    try:
        with pytest.raises(Boom, match="no item at /x"):
            vesk.Hierarchy.createItem(P("/x"))
        with pytest.raises(KeyError, match="hierarchy refused"):
            vesk.Hierarchy.hierarchy(Item(P("/x")))
        with pytest.raises(Boom):  # through the parser's createItem too
            vesk._testing.childNames(P("/y"))
        err = capfd.readouterr().err
        # The factories still write their report before passing it on.
        assert "caught exception" in err and "Function: createItem" in err
        assert "Function: hierarchy" in err
    finally:
        vesk.PathString.unregisterPathComponentSeparator(rid, "/")
        mgr.unregister(rid)


def test_observer_exceptions_follow_the_library_rules(scene, capfd):
    class Raising(vesk.Observer):
        def __call__(self, n):
            raise ValueError("observer failed")

    obs = Raising()
    scene.addObserver(obs)
    with pytest.raises(ValueError, match="observer failed"):
        scene.notify(vesk.SceneChanged())
    # At the end of a guard the library logs it and lets nothing out.
    with vesk.NotificationGuard(scene):
        scene.notify(vesk.SceneChanged())
    assert "observer failed" in capfd.readouterr().err


def test_python_scene_hooks_run_after_delivery(pyrt):
    vesk.Scene.initializeInstance(None)
    calls = []

    class HostScene(vesk.Scene):
        def postNotifyObjectAdd(self, n):
            calls.append(("add", str(n.item().path())))

        def postNotifySceneCompositeChange(self, n):
            calls.append(("composite", len(n)))

    vesk.Scene.initializeInstance(HostScene())
    collect()
    world = vesk.Hierarchy.hierarchy(vesk.Hierarchy.createItem(P("/world")))
    world.createGroup("g1")
    with vesk.NotificationGuard(vesk.Scene.instance()):
        world.createGroup("g2")
        world.createGroup("g3")
    assert calls == [("add", "/world/g1"), ("composite", 2)]
    assert isinstance(vesk.Scene.instance(), HostScene)


def test_gc_stress_keeps_every_kept_object_working(pyrt):
    queue = vesk._testing.CommandQueue()
    log = []
    for i in range(200):
        item = vesk.Hierarchy.createItem(P("/world/cube"))
        t = vesk.Transform3d.transform3d(item)
        queue.push(t.translateCmd(i, 0, 0))
        queue.push(Cmd(log, str(i)))
        if i % 20 == 0:
            collect()
    collect()
    queue.executeAll()
    assert vesk._testing.translationOf(P("/world/cube")) == vesk.Vector3d(199, 0, 0)
    queue.undoAll()
    assert vesk._testing.translationOf(P("/world/cube")) == vesk.Vector3d(0, 1, 0)
    assert len(log) == 400


def test_none_follows_the_empty_pointer_rule(pyrt):
    sel = vesk.Selection()
    with pytest.raises(ValueError):
        sel.append(None)
    assert vesk.Hierarchy.hierarchy(None) is None
    assert vesk.Transform3d.transform3d(None) is None
    assert vesk.Transform3d.nbObservers(None) == 0
    with pytest.raises(ValueError):
        vesk.ObjectAdd(None)
    assert vesk.getRawAddress(None) == 0



def _methods_with_sample_arguments():
    """Every bound method of the module's classes, with arguments of the types
    its first signature names (the self check comes before any of them)."""
    import re
    samples = {"str": "a", "int": 1, "float": 1.0, "bool": True, "vesk.Path": vesk.Path(),
               "vesk.PathComponent": vesk.PathComponent("a"), "vesk.Value": vesk.Value(1),
               "vesk.Matrix4d": vesk.Matrix4d(), "vesk.Notification": vesk.Notification(),
               "vesk.Vector3d": vesk.Vector3d(), "vesk.Selection": vesk.Selection()}
    for module in (vesk, vesk.reference, vesk._testing):
        for cname, cls in sorted(vars(module).items()):
            if not isinstance(cls, type) or issubclass(cls, BaseException):
                continue
            for mname, f in sorted(vars(cls).items()):
                if type(f).__name__ != "instancemethod" or mname == "__init__":
                    continue
                m = re.search(re.escape(mname) + r"\(self: [^,)]+(.*?)\) ->", f.__doc__ or "")
                rest = [a for a in (m.group(1) if m else "").split(", ") if ":" in a]
                args = [samples.get(a.split(":")[1].split("=")[0].strip()) for a in rest]
                yield "%s.%s" % (cname, mname), f, args


def test_none_is_never_self():
    called = 0
    for name, f, args in _methods_with_sample_arguments():
        try:
            result = f(None, *args)
        except TypeError:
            result = NotImplemented
        assert result is NotImplemented, name  # operators decline, methods raise
        called += 1
    assert called, "the sweep found the methods"


def test_the_unhooked_selection_operations_and_runtime_lists_refuse_none(pyrt, refrt):
    sel = vesk.Selection()
    item = vesk.Hierarchy.createItem(vesk.PathString.path("/world"))
    for call in (lambda: sel.doAppend(None), lambda: sel.doRemove(None),
                 lambda: sel.doInsert(None, None), lambda: sel.doInsert(item, None)):
        with pytest.raises(ValueError):
            call()
    assert len(sel) == 0
    Runtime = vesk.reference.Runtime
    for call in (lambda: Runtime.load("end\n", [refrt, None]),
                 lambda: Runtime.dump([None]), lambda: Runtime.link([None]),
                 lambda: Runtime.clear([refrt, None])):
        with pytest.raises(ValueError):
            call()


_EXIT_SCRIPT = r"""
import sys
sys.path.insert(0, %r)
import vesk, dictruntime
vesk.Scene.initializeInstance(vesk.Scene())
sel = vesk.ObservableSelection()
vesk.GlobalSelection.initializeInstance(sel)
rt = dictruntime.DictRuntime("atexit", "/", {"a": {"type": "Mesh"}})
sel.append(vesk.Hierarchy.createItem(vesk.PathString.path("/a")))
vesk.PathString.setCreateSingleSegmentPathFn(rt.id, lambda text: vesk.Path())
named = vesk.NamedSelection.get("kept")
named.append(vesk.Hierarchy.createItem(vesk.PathString.path("/a")))
class Obs(vesk.Observer):
    def __call__(self, n):
        pass
obs = Obs()
sel.addObserver(obs)
print("ok")
"""


def test_the_interpreter_exits_cleanly_while_cpp_holds_python_objects():
    # The library's statics (runtime tables, global and named selections, path
    # string creators) still hold Python objects when the interpreter ends.
    import os
    import subprocess
    import sys

    examples = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python")
    done = subprocess.run([sys.executable, "-c", _EXIT_SCRIPT % os.path.abspath(examples)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "ok\n"


def test_an_override_called_again_while_it_runs_is_the_override(pyrt):
    subject = vesk.Subject()
    counter = vesk._testing.CountingObserver()
    subject.addObserver(counter)

    class Nested(vesk.Observer):
        calls = 0

        def __call__(self, n):
            self.calls += 1
            if self.calls < 3:
                subject.notify(vesk.Notification())

    nested = Nested()
    subject.addObserver(nested)
    subject.notify(vesk.Notification())
    assert (counter.count(), nested.calls) == (3, 3)

    class ParentFirst(dictruntime.DictHierarchyHandler):
        asked = []

        def createItem(self, path):
            self.asked.append(str(path))
            if len(path) > 1:
                assert vesk.Hierarchy.createItem(path.pop()) is not None
            return super().createItem(path)

    mgr = vesk.RunTimeMgr.instance()
    handler = ParentFirst(pyrt)
    mgr.setHierarchyHandler(pyrt.id, handler)
    assert vesk.Hierarchy.createItem(P("/world/cube")) is not None
    assert handler.asked == ["/world/cube", "/world"]


def test_explicit_base_calls_reach_the_cpp_implementation():
    log = []

    class Child(vesk.UndoableCommand):
        def undo(self):
            log.append("undo")

        def redo(self):
            log.append("redo")

    class Logged(vesk.CompositeUndoableCommand):
        def execute(self):
            log.append("execute")
            super().execute()

        def undo(self):
            log.append("composite undo")
            vesk.CompositeUndoableCommand.undo(self)

    cmd = Logged([Child(), Child()])
    queue = vesk._testing.CommandQueue()
    queue.push(cmd)
    queue.executeAll()
    queue.undoAll()
    assert log == ["execute", "redo", "redo", "composite undo", "undo", "undo"]


def test_wrong_results_of_overrides_name_the_override(pyrt):
    class Kids(dictruntime.DictHierarchy):
        result = [None]

        def children(self):
            return self.result

    class Handler(dictruntime.DictHierarchyHandler):
        def hierarchy(self, item):
            return Kids(item)

    vesk.RunTimeMgr.instance().setHierarchyHandler(pyrt.id, Handler(pyrt))
    for result, message in (([None], "children() override returned a list holding None"),
                            (42, "children() override must return"),
                            (None, "children() override must return")):
        Kids.result = result
        with pytest.raises(TypeError, match=re.escape(message)):
            vesk._testing.childNames(P("/world"))


def test_a_wrong_reader_result_names_the_override(pyrt):
    class Bad(dictruntime.DictTransform3d):
        def translation(self, *args):
            return "far away" if not args else super().translation(*args)

    class Handler(dictruntime.DictTransform3dHandler):
        def transform3d(self, item):
            return Bad(item)

    vesk.RunTimeMgr.instance().setTransform3dHandler(pyrt.id, Handler())
    with pytest.raises(TypeError, match=r"translation\(\) override must return"):
        vesk._testing.translationOf(P("/world/cube"))
