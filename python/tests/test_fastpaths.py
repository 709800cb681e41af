# SPDX-License-Identifier: Apache-2.0
"""The calls that take a fast path (hash, in, iteration, pop, parse, notify)
behave as their bindings do, also after the state they rely on changes."""

import gc
import weakref

import pytest

import vesk
from conftest import P


def test_fast_hash_and_pop_agree_with_the_values(pyrt):
    p = P("/world/cube")
    assert hash(p) == hash(P("/world/cube")) == p.hash() or p.hash() == -1
    parent = p.pop()
    assert parent == P("/world") and p.pop() is parent
    assert parent.pop() == vesk.Path() and parent.pop().empty()
    with pytest.raises(IndexError):
        vesk.Path().pop()

    class Named(vesk.Path):
        pass

    sub = Named(p.getSegments())
    assert hash(sub) == hash(p) and sub.pop() == parent
    assert {p: 1}[P("/world/cube")] == 1


def test_a_kept_parent_dies_with_its_child(pyrt):
    p = P("/world/cube")
    parent = weakref.ref(p.pop())
    assert parent() is not None
    del p
    gc.collect()
    assert parent() is None


def test_fast_parse_keeps_the_binding_for_other_arguments(pyrt):
    assert vesk.PathString.path("/world") == vesk.PathString.path(text="/world")
    assert vesk.PathString.path(b"/world") == P("/world")
    assert vesk.PathString.path("") == vesk.Path()
    with pytest.raises(TypeError):
        vesk.PathString.path(3)
    with pytest.raises(TypeError):
        vesk.PathString.path()
    with pytest.raises(vesk.InvalidPath):  # the library's exception, as before
        vesk.PathString.path("#nope")


@pytest.mark.parametrize("make", [vesk.Selection, vesk.ObservableSelection])
def test_membership_and_iteration_follow_every_change(pyrt, make):
    items = [vesk.Hierarchy.createItem(P(t)) for t in ("/world", "/world/cube", "/world/cam")]
    s = make()
    for item in items[:2]:
        s.append(item)
    assert P("/world") in s and items[1] in s and P("/world/cam") not in s
    with pytest.raises(TypeError):
        3 in s
    assert [i.path() for i in s] == [P("/world"), P("/world/cube")]
    first = list(s)
    assert list(s)[0] is first[0]  # the same objects while nothing changed
    changes = [
        lambda: s.append(items[2]),
        lambda: s.remove(items[0]),
        lambda: s.insert(items[1], items[0]),
        lambda: s.replaceWith(vesk.Selection()),
        lambda: s.append(items[1]),
        lambda: s.clear(),
    ]
    for change in changes:
        change()
        assert [i.path() for i in s] == [i.path() for i in _walk(s)]


def _walk(s):
    out, item = [], (s.front() if len(s) else None)
    while item is not None:
        out.append(item)
        item = s.next(item)
    return out


def test_iteration_sees_changes_made_from_cpp_and_releases_removed_items(pyrt):
    s = vesk.ObservableSelection()
    item = vesk.Hierarchy.createItem(P("/world/cube"))
    vesk.SelectionAppendItem.createAndExecute(s, item)
    assert [i.path() for i in s] == [P("/world/cube")]
    kept = weakref.ref(item)
    del item
    vesk.SelectionClear.createAndExecute(s)
    gc.collect()
    assert kept() is None
    assert list(s) == []


def test_subclasses_of_the_selections_iterate_and_answer_in(pyrt):
    class Mine(vesk.ObservableSelection):
        pass

    s = Mine()
    s.append(vesk.Hierarchy.createItem(P("/world")))
    assert P("/world") in s and [i.path() for i in s] == [P("/world")]
    assert type(s.__copy__()) is vesk.ObservableSelection


class Count(vesk.Observer):
    def __init__(self):
        super().__init__()
        self.got = []

    def __call__(self, notification):
        self.got.append(notification)


def test_delivery_follows_a_class_changed_after_its_first_call():
    subject, o = vesk.Subject(), Count()
    subject.addObserver(o)
    n = vesk.SceneChanged()
    subject.notify(n)
    assert o.got == [n] and o.got[0] is n
    seen = []
    Count.__call__ = lambda self, notification: seen.append(notification)
    try:
        subject.notify(notification=n)
    finally:
        del Count.__call__
    assert seen == [n] and o.got == [n]

    class Base(vesk.Observer):
        pass

    b = Base()
    subject.addObserver(b)
    subject.notify(n)  # the library's own __call__: nothing happens
    Base.__call__ = lambda self, notification: seen.append("base")
    subject.notify(n)
    assert seen[-1] == "base"


def test_delivery_hands_nested_notifications_their_own_objects():
    outer, inner = vesk.Subject(), vesk.Subject()
    got = []

    class Relay(vesk.Observer):
        def __call__(self, notification):
            got.append(notification)
            if isinstance(notification, vesk.SelectionCleared):
                inner.notify(vesk.SceneChanged())

    relay = Relay()
    outer.addObserver(relay)
    inner.addObserver(relay)
    first = vesk.SelectionCleared()
    outer.notify(first)
    assert got[0] is first and type(got[1]) is vesk.SceneChanged


def test_notify_refuses_what_is_no_notification():
    with pytest.raises(TypeError, match="Notification"):
        vesk.Subject().notify(3)
    with pytest.raises(TypeError):
        vesk.Subject().notify()
    with pytest.raises(TypeError):
        vesk.Subject.notify(3, vesk.SceneChanged())
