# SPDX-License-Identifier: Apache-2.0
"""Paths in Python: values with str/repr/==/hash/len/iteration/pickling, the
path-string functions with Python creators, and the path exceptions."""

import copy
import pickle

import pytest

import vesk
from conftest import P


@pytest.fixture
def rid():
    mgr = vesk.RunTimeMgr.instance()
    name = "paths%d" % len(mgr.getIds())
    i = mgr.register_(name, vesk.RunTimeMgr.Handlers())
    vesk.PathString.registerPathComponentSeparator(i, "|")
    yield i
    vesk.PathString.unregisterPathComponentSeparator(i, "|")
    mgr.unregister(i)


def test_component_is_an_interned_value():
    a, b = vesk.PathComponent("a"), vesk.PathComponent("a")
    assert a == b and hash(a) == hash(b) and a.id() == b.id()
    assert a != vesk.PathComponent("b")
    assert str(a) == "a" and repr(a) == "vesk.PathComponent('a')"
    assert eval(repr(a)) == a
    assert pickle.loads(pickle.dumps(a)) == a
    assert not vesk.PathComponent() and vesk.PathComponent("")
    assert vesk.PathComponent.exists("a")
    # A str is not a component: == says so, so hash(str) need not agree.
    assert (a == "a") is False
    assert [c.string() for c in vesk.PathComponent.toComponents(["x", "y"])] == ["x", "y"]


def test_segment_conventions():
    s = vesk.PathSegment("|a|b", 7, "|")
    assert len(s) == 2 and [c.string() for c in s] == ["a", "b"]
    assert s[-1] == vesk.PathComponent("b") and "a" in s and "z" not in s
    assert s == vesk.PathSegment("a|b", 7, "|") and hash(s) == hash(vesk.PathSegment("a|b", 7, "|"))
    assert s != vesk.PathSegment("|a|b", 8, "|") and s != vesk.PathSegment("/a/b", 7, "/")
    assert str(s) == "|a|b" and eval(repr(s)) == s
    assert pickle.loads(pickle.dumps(s)) == s
    assert s.separator() == "|" and s.runTimeId() == 7
    with pytest.raises(vesk.InvalidOperationOnPathSegment):
        vesk.PathSegment([], 7, "|").pop()


def test_path_is_a_value_with_python_conventions(rid):
    p = P("|world|cube")
    assert str(p) == "|world|cube"
    assert repr(p) == "vesk.PathString.path('|world|cube')"
    assert eval(repr(p), {"vesk": vesk}) == p
    assert len(p) == 2 and [c.string() for c in p] == ["world", "cube"]
    assert p[0].string() == "world" and p[-1].string() == "cube"
    assert "cube" in p and vesk.PathComponent("nope") not in p
    assert p == P("|world|cube") and p != P("|world")
    assert hash(p) == hash(P("|world|cube")) == p.hash()
    assert {p: 1}[P("|world|cube")] == 1
    assert p.pop() + "cube" == p and p.startsWith(P("|world"))
    assert bool(vesk.Path()) is False and repr(vesk.Path()) == "vesk.Path()"
    assert copy.copy(p) == p and copy.deepcopy(p) == p
    with pytest.raises(IndexError):
        p[5]


@pytest.mark.parametrize("text", ["|world|cube", "|a", "|world|cube,|inner|x", ""])
def test_path_pickles_by_its_segments(rid, text):
    p = P(text)
    data = pickle.dumps(p)
    # Component texts, not the path string: loading parses nothing.
    assert all(c.string().encode() in data for c in p)
    assert text == "" or text.encode() not in data
    assert pickle.loads(data) == p



def test_segment_pickles_name_their_runtime_not_its_id():
    mgr = vesk.RunTimeMgr.instance()
    first = mgr.register_("pickledFirst", vesk.RunTimeMgr.Handlers())
    data = pickle.dumps(vesk.PathSegment("|a|b", first, "|"))
    unregistered = pickle.dumps(vesk.PathSegment("|a", 9999, "|"))
    mgr.unregister(first)
    with pytest.raises(vesk.InvalidRunTimeName):
        pickle.loads(data)
    # Registered again after another runtime: another id, the same runtime.
    other = mgr.register_("pickledOther", vesk.RunTimeMgr.Handlers())
    again = mgr.register_("pickledFirst", vesk.RunTimeMgr.Handlers())
    try:
        assert again != first
        loaded = pickle.loads(data)
        assert loaded.runTimeId() == again and str(loaded) == "|a|b"
        assert pickle.loads(unregistered).runTimeId() == 9999
    finally:
        mgr.unregister(again)
        mgr.unregister(other)

def test_path_edits_raise_invalid_operation_as_index_error(rid):
    p = P("|a|b")
    for edit in (lambda: p.head(5), lambda: vesk.Path().pop(), lambda: vesk.Path().back(),
                 lambda: p.replaceComponent(9, "x")):
        with pytest.raises(vesk.InvalidOperationOnPath) as info:
            edit()
        assert isinstance(info.value, IndexError)


@pytest.mark.parametrize("text, cls, base, attrs", [
    ("|a,,|b", vesk.EmptyPathSegment, RuntimeError, {"pathString": "|a,,|b"}),
    ("#a", vesk.InvalidPath, RuntimeError, {"pathString": "#a"}),
    ("|a,#b", vesk.InvalidPathComponentSeparator, IndexError,
     {"separator": "#", "segmentString": "#b"}),
])
def test_parse_errors_are_python_classes_with_attributes(rid, text, cls, base, attrs):
    with pytest.raises(cls) as info:
        P(text)
    assert isinstance(info.value, base)
    for name, value in attrs.items():
        assert getattr(info.value, name) == value
    assert vesk.PathString.InvalidPath is vesk.InvalidPath


def test_runtime_errors_map_to_their_standard_bases(rid):
    mgr = vesk.RunTimeMgr.instance()
    with pytest.raises(vesk.InvalidRunTimeName) as name:
        mgr.register_(mgr.getName(rid), vesk.RunTimeMgr.Handlers())
    assert isinstance(name.value, RuntimeError) and str(name.value) == mgr.getName(rid)
    with pytest.raises(vesk.InvalidRunTimeId) as rtid:
        mgr.getName(99999)
    assert isinstance(rtid.value, IndexError) and str(rtid.value) == "99999"
    with pytest.raises(ValueError):
        vesk.PathString.setPathSegmentSeparator("")


def test_python_creators_parse_and_print(rid):
    seen = []

    def own(text):
        seen.append(text)
        return vesk.Path(vesk.PathSegment(text[1:], rid, "|")) if text.startswith("@") else vesk.Path()

    vesk.PathString.setCreateSingleSegmentPathFn(rid, own)
    assert vesk.PathString.createSingleSegmentPathFn(rid) is own
    assert P("@x|y") == vesk.Path(vesk.PathSegment("x|y", rid, "|")) and seen == ["@x|y"]

    default = vesk.PathString.stringFn()
    vesk.PathString.setStringFn(lambda path: "<" + path.string() + ">")
    try:
        assert vesk.PathString.string(P("|a")) == "<|a>" and str(P("|a")) == "<|a>"
    finally:
        vesk.PathString.setStringFn(default)
    assert str(P("|a")) == "|a"

    def failing(text):
        raise KeyError("no " + text)

    vesk.PathString.setCreateSingleSegmentPathFn(rid, failing)
    with pytest.raises(KeyError, match="no @q"):
        P("@q")
    vesk.PathString.setCreateSingleSegmentPathFn(rid, None)
    with pytest.raises(TypeError):
        vesk.PathString.setStringFn(42)


@pytest.mark.parametrize("call", [
    lambda: vesk.Path(42),
    lambda: vesk.PathSegment("a", -1, "|"),
    lambda: vesk.PathSegment("a", 1, "ab"),
    lambda: vesk.PathString.path(None),
    lambda: vesk.Path().startsWith("a"),
    lambda: vesk.Path() + 3,
    lambda: vesk.Hierarchy.createItem("|a|b"),
    lambda: vesk.NotificationGuard(42),
    lambda: vesk.Matrix4d([[0, 0, 0, None]] * 4),
    lambda: vesk.Selection().append(vesk.Path()),
    lambda: vesk.RunTimeMgr.instance().register_("x", None),
])
def test_wrong_argument_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_string_helpers():
    assert vesk.split("a/b/", "/") == ["a", "b"]
    assert vesk.split("a::b", "::") == ["a", "b"]
    assert vesk.lstrip("||a", "|") == "a" and vesk.endsWith("abc", "bc")


@pytest.mark.parametrize("sep", ["\u00e9", "\u00a9", b"\xff", "ab", b"", 35])
def test_separators_are_one_ascii_character(rid, sep):
    with pytest.raises(TypeError):
        vesk.PathSegment("a", rid, sep)
    with pytest.raises(TypeError):
        vesk.PathString.registerPathComponentSeparator(rid, sep)
    with pytest.raises(TypeError):
        vesk.reference.Runtime.create("badSeparator", sep)


def test_bytes_that_are_not_utf8_raise_the_library_exception(rid):
    assert str(vesk.PathSegment("|a", rid, b"|")) == "|a"
    with pytest.raises(vesk.EmptyPathSegment) as info:
        P(b"|a\xff,")
    assert info.value.pathString == str(info.value) == "|a\\xff,"
    with pytest.raises(vesk.InvalidPathComponentSeparator) as info:
        P(b"|\xff,#b")
    assert info.value.segmentString == "#b"
