# SPDX-License-Identifier: Apache-2.0
"""Selections in Python: sized, iterable, `in`, safe to edit while walking,
observable, global and named, and their undoable commands."""

import pytest

import vesk
from conftest import P


def items(*texts):
    return [vesk.Hierarchy.createItem(P(t)) for t in texts]


def test_selection_is_sized_iterable_and_answers_in(pyrt):
    cube, cam = items("/world/cube", "/world/cam")
    sel = vesk.Selection()
    assert len(sel) == 0 and not sel and list(sel) == []
    assert sel.append(cube) and sel.append(cam) and not sel.append(items("/world/cube")[0])
    assert len(sel) == 2 and [i.nodeName() for i in sel] == ["cube", "cam"]
    assert [i.nodeName() for i in reversed(sel)] == ["cam", "cube"]
    assert P("/world/cube") in sel and cube in sel and P("/world") not in sel
    assert sel.containsDescendant(P("/world")) and sel.containsAncestorInclusive(P("/world/cam"))
    assert sel.front() == cube and sel.back() == cam and sel.next(cube) == cam
    assert sel.next(cam) is None
    assert vesk.Selection(sel).size() == 2


def test_editing_while_iterating_is_safe(pyrt):
    sel = vesk.Selection()
    for item in items("/world/cube", "/world/cam", "/world/hidden"):
        sel.append(item)
    for item in sel:
        sel.remove(item)
    assert len(sel) == 0


def test_bad_input_follows_the_library(pyrt):
    sel = vesk.Selection()
    with pytest.raises(ValueError):
        sel.append(None)
    with pytest.raises(ValueError):
        sel.next(items("/world/cube")[0])
    with pytest.raises(IndexError):
        sel.front()
    with pytest.raises(ValueError):
        sel.closestCommonAncestor()
    with pytest.raises(TypeError):
        sel.append("/world/cube")
    with pytest.raises(TypeError):
        sel.contains(3)


def test_observable_selection_notifies_python_observers(pyrt):
    seen = []

    class Obs(vesk.Observer):
        def __call__(self, n):
            seen.append(n)

    sel = vesk.ObservableSelection()
    obs = Obs()
    sel.addObserver(obs)
    cube, cam = items("/world/cube", "/world/cam")
    sel.append(cube)
    sel.insert(cube, cam)
    sel.clear()
    assert [type(n).__name__ for n in seen] == [
        "SelectionItemAppended", "SelectionItemInserted", "SelectionCleared"]
    assert isinstance(seen[0], vesk.SelectionChanged) and seen[1].position() == cube
    with vesk.NotificationGuard(sel) as guard:
        assert isinstance(guard, vesk.NotificationGuard) and sel.inCompositeNotification()
        sel.append(cube)
    assert len(seen[-1]) == 1 and not sel.inCompositeNotification()


def test_global_and_named_selections(pyrt):
    assert vesk.GlobalSelection.get() is None
    sel = vesk.ObservableSelection()
    vesk.GlobalSelection.initializeInstance(sel)
    try:
        assert vesk.GlobalSelection.get() is sel
        with pytest.raises(ValueError):
            vesk.GlobalSelection.initializeInstance(vesk.ObservableSelection())
    finally:
        vesk.GlobalSelection.initializeInstance(None)
    named = vesk.NamedSelection.get("set")
    named.append(items("/world/cube")[0])
    assert len(vesk.NamedSelection.get("set")) == 1
    vesk.NamedSelection.remove("set")
    assert len(vesk.NamedSelection.get("set")) == 0


def test_selection_commands_undo_and_redo(pyrt):
    sel = vesk.ObservableSelection()
    cube, cam = items("/world/cube", "/world/cam")
    append = vesk.SelectionAppendItem.createAndExecute(sel, cube)
    replace = vesk.Selection()
    replace.append(cam)
    swap = vesk.SelectionReplaceWith.createAndExecute(sel, replace)
    assert [i.nodeName() for i in sel] == ["cam"]
    swap.undo()
    assert [i.nodeName() for i in sel] == ["cube"]
    append.undo()
    assert len(sel) == 0
    clear = vesk.SelectionClear(sel)
    clear.redo()
    remove = vesk.SelectionRemoveItem(sel, cube)
    with pytest.raises(ValueError):
        vesk.SelectionAppendItem(sel, None)
    assert isinstance(remove, vesk.UndoableCommand)


def test_trie_holds_python_values_by_path(pyrt):
    trie = vesk.Trie()
    node = trie.add(P("/world/cube"), {"kept": True})
    assert node.data() == {"kept": True} and P("/world/cube") in trie
    assert trie.containsAncestor(P("/world/cube/x")) and trie.containsDescendant(P("/world"))
    assert trie.node(P("/world")).data() is None and trie.find(P("/world")) is None
    assert trie.closestCommonAncestor() == 1 and trie.size() == 3
    # Under the same parent nothing changes; elsewhere the node is re-keyed.
    assert trie.move(P("/world/cube"), P("/world/box")).component() == vesk.PathComponent("cube")
    assert trie.move(P("/world/cube"), P("/other/box")).component() == vesk.PathComponent("box")
    assert trie.remove(P("/other/box")).data() == {"kept": True} and trie.empty()
    trie.add(P("/a"), 1)
    with pytest.raises(vesk.InvalidOperationOnPath):
        trie.move(P("/a"), vesk.Path())


def test_python_selections_run_their_hooks_and_stay_kept(pyrt):
    import gc

    class Recording(vesk.ObservableSelection):
        def __init__(self):
            super().__init__()
            self.log = []

        def postAppend(self, item):
            self.log.append("append " + item.nodeName())
            super().postAppend(item)  # the library's hook still notifies

        def postClear(self):
            self.log.append("clear")

    seen = []

    class Obs(vesk.Observer):
        def __call__(self, n):
            seen.append(type(n).__name__)

    obs = Obs()
    vesk.GlobalSelection.initializeInstance(Recording())
    try:
        gc.collect()
        sel = vesk.GlobalSelection.get()
        sel.addObserver(obs)
        cube = items("/world/cube")[0]
        vesk.SelectionAppendItem.createAndExecute(sel, cube)
        vesk.SelectionClear.createAndExecute(sel)
        assert isinstance(sel, Recording) and sel.log == ["append cube", "clear"]
        assert seen == ["SelectionItemAppended"]
    finally:
        vesk.GlobalSelection.initializeInstance(None)


@pytest.mark.parametrize("make", [vesk.Selection, vesk.ObservableSelection])
def test_clear_releases_items_once_the_selection_is_consistent(pyrt, make):
    sel = make()
    seen = []

    class Probe(vesk.SceneItem):
        def nodeType(self):
            return "Probe"

        def __del__(self):
            seen.append([str(i.path()) for i in sel])
            if len(seen) == 1:
                sel.append(Plain(P("/late")))

    class Plain(vesk.SceneItem):
        def nodeType(self):
            return "Plain"

    for i in range(20):
        sel.append(Probe(P("/a/b%d" % i)))
    sel.clear()
    assert seen == [[]] + [["/late"]] * 19
    assert [str(i.path()) for i in sel] == ["/late"]


def test_trie_clear_releases_values_once_the_trie_is_empty(pyrt):
    tr = vesk.Trie()
    sizes = []

    class Probe:
        def __del__(self):
            sizes.append(tr.size())
            tr.add(P("/late%d" % len(sizes)), 0)

    empty = tr.size()
    for i in range(20):
        tr.add(P("/a/b/c%d" % i), Probe())
    tr.add(P("/a/b"), Probe())
    tr.clear()
    assert sizes == list(range(empty, empty + 21))
    assert tr.contains(P("/late21"))


@pytest.mark.parametrize("enum", [vesk.SelectionCompositeNotification.OpType,
                                  vesk.SceneCompositeNotification.OpType])
def test_op_types_are_made_only_from_the_values_they_name(enum):
    assert enum(0) == list(enum.__members__.values())[0] and enum(int(enum(1))) == enum(1)
    for bad in (2**31, -1, 99):
        with pytest.raises(ValueError):
            enum(bad)


def test_copying_an_observable_selection_keeps_its_class(pyrt):
    import copy
    sel = vesk.ObservableSelection()
    sel.append(vesk.Hierarchy.createItem(P("/world")))
    sel.addObserver(vesk._testing.CountingObserver())
    copied = copy.copy(sel)
    assert type(copied) is vesk.ObservableSelection and copied is not sel
    assert [str(i.path()) for i in copied] == ["/world"] and copied.nbObservers() == 0
