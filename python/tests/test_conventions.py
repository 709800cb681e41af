# SPDX-License-Identifier: Apache-2.0
"""Python conventions a script relies on: copies and pickles equal to the
original, truth of found nodes, None refused for a bool, numbers that fit
their C++ type, raw addresses of Python objects, errors in Python terms."""

import copy
import pickle

import numpy
import pytest

import vesk
from conftest import P


@pytest.fixture
def twins():
    """Two runtimes sharing the separator '|', each with its own parser."""
    mgr = vesk.RunTimeMgr.instance()
    ids = [mgr.register_("twin%d" % i, vesk.RunTimeMgr.Handlers()) for i in range(2)]
    for i in ids:
        vesk.PathString.registerPathComponentSeparator(i, "|")
    yield ids
    for i in ids:
        vesk.PathString.unregisterPathComponentSeparator(i, "|")
        mgr.unregister(i)


@pytest.fixture
def single():
    """One runtime with the separator '|'."""
    mgr = vesk.RunTimeMgr.instance()
    i = mgr.register_("single", vesk.RunTimeMgr.Handlers())
    vesk.PathString.registerPathComponentSeparator(i, "|")
    yield i
    vesk.PathString.unregisterPathComponentSeparator(i, "|")
    mgr.unregister(i)


COPIES = [copy.copy, copy.deepcopy, lambda v: pickle.loads(pickle.dumps(v))]


def test_paths_copy_and_pickle_by_value(twins):
    second = twins[1]
    odd = vesk.PathSegment([vesk.PathComponent("a|b"), vesk.PathComponent("x,y"),
                            vesk.PathComponent()], second, "|")
    unregistered = vesk.PathSegment("|u", 4242, "|")
    values = [vesk.Path(odd), vesk.Path([odd, unregistered]), vesk.Path(), odd,
              vesk.PathComponent(), vesk.PathComponent(""), vesk.PathComponent("c")]
    for value in values:
        for make in COPIES:
            twin = make(value)
            assert twin == value and type(twin) is type(value), (value, make)
            if isinstance(value, vesk.Path):
                assert twin.runTimeId() == value.runTimeId() and len(twin) == len(value)
                assert [s.runTimeId() for s in twin.getSegments()] == \
                       [s.runTimeId() for s in value.getSegments()]


def test_copying_a_path_runs_no_python_code(single):
    p = P("|a|b")
    calls = []
    old = vesk.PathString.createPathFn()
    vesk.PathString.setCreatePathFn(lambda segments: calls.append(1) or vesk.Path(segments))
    try:
        for make in COPIES:
            assert make(p) == p
    finally:
        vesk.PathString.setCreatePathFn(old)
    assert calls == []


def test_value_types_copy_and_pickle_equal():
    values = [vesk.Vector3i(1, 2, 3), vesk.Vector3f(1.5, 2, 3), vesk.Vector3d(1, 2, 3),
              vesk.Color3f(0.5, 0.25, 1), vesk.Matrix4d([[1, 2, 3, 4]] * 4),
              vesk.BBox3d(vesk.Vector3d(-1, -2, -3), vesk.Vector3d(1, 2, 3)),
              vesk.Value(3), vesk.Value("t"), vesk.Value(True), vesk.Value(),
              vesk.EditTransform3dHint(vesk.EditTransform3dHint.ScalePivot)]
    fields = {
        vesk.ChildFilterFlag("showHidden", "Show hidden", True): ("name", "label", "value"),
        vesk.Icon("a", "b", 7): ("text1", "text2", "code"),
        vesk.ContextItem("n", "l", "x", True, False, True, False, True):
            ("name", "label", "extra", "flag1", "flag2", "flag3", "flag4", "flag5", "separator"),
        vesk.CellInfo("t", 2.5, True, False, True, vesk.Color3f(1, 0, 0), vesk.Color3f()):
            ("text", "number", "flag1", "flag2", "flag3", "color1", "color2"),
    }
    for value in values:
        for make in COPIES:
            assert make(value) == value, (value, make)
    for value, names in fields.items():
        for make in COPIES:
            twin = make(value)
            assert twin is not value
            assert [getattr(twin, n) for n in names] == [getattr(value, n) for n in names]


def test_every_pickle_protocol_round_trips_or_refuses_without_aborting(single):
    # Protocols 0 and 1 and a bare __reduce__() used to abort the interpreter.
    values = [vesk.Vector3d(1, 2, 3), vesk.Value("t"), vesk.BBox3d(), P("|a|b"),
              vesk.PathComponent("c"), vesk.Matrix4d(), vesk.ChildFilterFlag("n", "l", True),
              vesk.SelectionCompositeNotification.AppendOp]
    refused = [vesk.Selection(), vesk.Scene(), vesk.Observer(), vesk.RunTimeMgr.Handlers(),
               vesk.reference.Runtime.create("pickled", "#")]
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        for value in values:
            twin = pickle.loads(pickle.dumps(value, protocol))
            assert type(twin) is type(value) and twin.__getstate__() == value.__getstate__()
        for value in refused:
            with pytest.raises(TypeError, match="cannot pickle"):
                pickle.dumps(value, protocol)
    make, args, state = values[0].__reduce__()
    twin = make(*args)
    twin.__setstate__(state)
    assert twin == values[0]
    with pytest.raises(TypeError, match="cannot pickle"):
        refused[0].__reduce__()


def test_selections_copy_and_deep_copy_with_the_same_items(pyrt):
    items = [vesk.Hierarchy.createItem(P(t)) for t in ("/world", "/world/cube")]
    for make in (vesk.Selection, vesk.ObservableSelection):
        s = make()
        for item in items:
            s.append(item)
        for twin in (copy.copy(s), copy.deepcopy(s)):
            assert type(twin) is make and twin is not s
            assert [i.path() for i in twin] == [i.path() for i in s]
            twin.clear()
            assert len(s) == 2


def test_tries_copy_and_deep_copy_with_the_same_nodes(pyrt):
    t = vesk.Trie()
    t.add(P("/world/cube"), ["cube"])
    t.add(P("/world/lamp/bulb"), ["bulb"])
    t.createNode(P("/world/empty"))  # a node without data is copied too
    for twin, deep in ((copy.copy(t), False), (copy.deepcopy(t), True)):
        assert twin is not t and twin.root() is not t.root()
        assert twin.root().treeSize() == t.root().treeSize()
        for text in ("/world/cube", "/world/lamp/bulb"):
            assert twin.find(P(text)).data() == t.find(P(text)).data()
            assert (twin.find(P(text)).data() is t.find(P(text)).data()) is not deep
        assert twin.find(P("/world/empty")) is None and twin.node(P("/world/empty"))
        twin.remove(P("/world/cube"))
        assert P("/world/cube") in t


def test_a_found_trie_node_is_true_even_without_children(pyrt):
    t = vesk.Trie()
    t.add(P("/world/cube"), "data")
    leaf = t.find(P("/world/cube"))
    assert len(leaf) == 0 and bool(leaf) is True
    assert t.find(P("/world")) is None and bool(t.node(P("/world"))) is True


class Vis(vesk.Object3d):
    def __init__(self, item, result=True):
        super().__init__()
        self.item, self.result, self.got = item, result, []

    def sceneItem(self):
        return self.item

    def boundingBox(self):
        return vesk.BBox3d()

    def visibility(self):
        return self.result

    def setVisibility(self, visible):
        self.got.append(visible)

    def visibleCmd(self, visible):
        return None


def test_none_is_no_bool(refrt):
    item = vesk.Hierarchy.createItem(P("|world|ball"))
    o = vesk.Object3d.object3d(item)  # the reference runtime's, in C++
    flag = vesk.AttributeBool(item)
    calls = [
        lambda: o.setVisibility(None),
        lambda: setattr(o, "visible", None),
        lambda: o.visibleCmd(None),
        lambda: flag.set(None),
        lambda: setattr(flag, "value", None),
        lambda: flag.setCmd(None),
        lambda: vesk.ChildFilterFlag("a", "b", None),
        lambda: setattr(vesk.ChildFilterFlag("a", "b", True), "value", None),
        lambda: vesk.ContextItem("n", "l", None, False, False, False, False),
        lambda: setattr(vesk.Icon(), "code", None),
        lambda: vesk.SetValueUndoableCommand_bool.set(
            vesk.SetValueUndoableCommand_bool(P("|world")), None),
    ]
    for call in calls:
        with pytest.raises(TypeError):
            call()
    assert o.visibility() is True
    o.setVisibility(numpy.bool_(False))
    assert o.visibility() is False
    o.setVisibility(1)
    assert o.visibility() is True


def test_a_python_override_returning_none_for_a_bool_names_itself(pyrt):
    v = Vis(vesk.Hierarchy.createItem(P("/world/cube")), result=None)
    # The property reads through the library's virtual call, as C++ does.
    with pytest.raises(TypeError, match=r"visibility\(\) override must return bool, not None"):
        v.visible


def test_numbers_fit_their_cpp_types():
    assert vesk.Value(numpy.int64(5)).value() == 5 and vesk.Value(numpy.int64(5)).isType(int)
    assert vesk.Value(numpy.float64(2.5)).value() == 2.5
    # A numpy bool is a bool, not an int; other numpy floats are floats.
    for flag in (numpy.bool_(True), numpy.bool_(False)):
        assert vesk.Value(flag).isType(bool) and vesk.Value(flag).value() is bool(flag)
    for number in (numpy.float32(1.5), numpy.float16(-0.5)):
        assert vesk.Value(number).isType(float) and vesk.Value(number).value() == float(number)
    with pytest.raises(ValueError):
        vesk.Value(numpy.int64(2**40))
    overflowing = [
        lambda: vesk.Vector3f(1e39, 0, 0),
        lambda: vesk.Vector3f((0, -1e39, 0)),
        lambda: vesk.Vector3f().set(0, 0, 1e39),
        lambda: vesk.Color3f(1e39, 0, 0),
        lambda: vesk.AttributeFloat(None).set(1e39),
    ]
    for call in overflowing:
        with pytest.raises(OverflowError):
            call()
    assert vesk.Vector3f(float("inf"), 3.4e38, -3.4e38).x() == float("inf")
    assert vesk.Vector3d(1e39, 0, 0).x() == 1e39


def test_python_objects_stay_findable_by_raw_address_while_they_live(pyrt):
    class Item(vesk.SceneItem):
        def nodeType(self):
            return "T"

    item = Item(P("/world"))
    address = vesk.getRawAddress(item)
    assert vesk.getSceneItemFromRaw(address) is item
    attributes = vesk.Attributes.attributes(vesk.Hierarchy.createItem(P("/world/cube")))
    address2 = vesk.getRawAddress(attributes)
    assert vesk.getAttributesFromRaw(address2) is attributes
    del item, attributes
    import gc
    gc.collect()
    assert vesk.getSceneItemFromRaw(address) is None
    assert vesk.getAttributesFromRaw(address2) is None


class Kids(vesk.Hierarchy):
    def __init__(self, item, kids):
        super().__init__()
        self.item, self.kids = item, kids

    def sceneItem(self):
        return self.item

    def children(self):
        return self.kids()


def test_errors_name_the_python_method_and_type(pyrt):
    item = vesk.Hierarchy.createItem(P("/world"))
    child = vesk.Hierarchy.createItem(P("/world/cube"))
    # From C++, any iterable is taken for a list.
    assert _childrenFromCpp(Kids(item, lambda: (c for c in [child]))) == [P("/world/cube")]
    assert _childrenFromCpp(Kids(item, lambda: (child,))) == [P("/world/cube")]
    cases = [
        (lambda: _childrenFromCpp(Kids(item, lambda: 3)),
         r"children\(\) override must return List\[vesk\.SceneItem\], not int"),
        (lambda: _childrenFromCpp(Kids(item, lambda: [child, 3])),
         r"children\(\) override must return List\[vesk\.SceneItem\], not list "
         r"\(item 1 is int\)"),
        (lambda: _childrenFromCpp(Kids(item, lambda: "ab")),
         r"must return List\[vesk\.SceneItem\], not str"),
        (lambda: vesk.Value("\udcff"), r"UTF-8"),
        (lambda: vesk.Value(object()), r"Value\(\) takes bool, int, float or str, not object"),
    ]
    for call, message in cases:
        with pytest.raises((TypeError, ValueError), match=message):
            call()


def _childrenFromCpp(hierarchy):
    return [c.path() for c in vesk._testing.childrenOf(hierarchy)]


def test_creators_returning_the_wrong_type_name_their_setter(single):
    old = vesk.PathString.stringFn()
    vesk.PathString.setStringFn(lambda path: 3)
    try:
        with pytest.raises(TypeError, match=r"setStringFn must return str, not int"):
            vesk.PathString.string(P("|a"))
    finally:
        vesk.PathString.setStringFn(old)
    oldCreate = vesk.PathString.createPathFn()
    vesk.PathString.setCreatePathFn(lambda segments: "no path")
    try:
        with pytest.raises(TypeError, match=r"setCreatePathFn must return vesk\.Path, not str"):
            P("|a")
    finally:
        vesk.PathString.setCreatePathFn(oldCreate)


def test_an_override_hidden_by_a_property_is_named(pyrt):
    class Named(vesk.AttributeString):
        name = "fixed"

        def hasValue(self):
            return True

    a = Named(vesk.Hierarchy.createItem(P("/world")))
    with pytest.raises(TypeError, match=r"Named\.name must be a method overriding "
                                        r"vesk\.AttributeString\.name\(\), not str"):
        vesk._testing.attributeNameOf(a)
