# SPDX-License-Identifier: Apache-2.0
"""Everyday scripting with Vesk: walk, select by pattern, edit transforms and
attributes under one notification batch, observe, undo.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/everyday.py
"""

import fnmatch

import vesk

vesk.Scene.initializeInstance(vesk.Scene())
selection = vesk.ObservableSelection()
vesk.GlobalSelection.initializeInstance(selection)

runtime = vesk.reference.Runtime.create("scene", "|")
vesk.reference.Runtime.load(
    "world Xform\n"
    "  props Xform\n"
    "    crate1 Mesh t=0,0,0 @weight:Double=10\n"
    "    crate2 Mesh t=2,0,0 @weight:Double=12\n"
    "    barrel Mesh t=4,0,0 @weight:Double=30\n"
    "  cam Camera t=0,2,10 focalLength=50\n"
    "end\n", [runtime])


# --- Walk ----------------------------------------------------------------------------
def walk(item, depth=0):
    yield item, depth
    for child in vesk.Hierarchy.hierarchy(item).children():
        yield from walk(child, depth + 1)


for root in runtime.rootItems():
    for item, depth in walk(root):
        print("  " * depth + item.nodeName(), item.nodeType())


# --- Observe ---------------------------------------------------------------------------
class Report(vesk.Observer):
    """Prints what each notification is about."""

    def __call__(self, notification):
        if isinstance(notification, vesk.SelectionCompositeNotification):
            print("selection changed:", len(notification), "changes in one batch")
        elif isinstance(notification, vesk.SceneCompositeNotification):
            print("scene changed:", len(notification), "changes in one batch")
        elif isinstance(notification, vesk.Transform3dChanged):
            print("transform of", notification.item().path())
        elif isinstance(notification, vesk.AttributeChanged):
            print("attribute", notification.name(), "of", notification.path())
        else:
            print(type(notification).__name__)


report = Report()  # keep a reference: the library holds observers weakly
selection.addObserver(report)
vesk.Scene.instance().addObserver(report)
vesk.Attributes.addObserver(report)

# --- Select by pattern, in one batch ---------------------------------------------------
with vesk.NotificationGuard(selection):
    for root in runtime.rootItems():
        for item, _ in walk(root):
            if fnmatch.fnmatch(item.nodeName(), "crate*"):
                selection.append(item)
print("selected:", [str(i.path()) for i in selection])
for item in selection:
    vesk.Transform3d.addObserver(item, report)

# --- Edit transforms and attributes as one command, kept for undo ------------------
# Structure changes inside the scene's guard reach scene observers as one batch.
undo = vesk.CompositeUndoableCommand()
props = vesk.Hierarchy.hierarchy(vesk.Hierarchy.createItem(vesk.PathString.path("|world|props")))
undo.append(props.createGroupCmd(vesk.PathComponent("crates")))
for item in selection:
    t = vesk.Transform3d.transform3d(item)
    x, y, z = t.translation()
    undo.append(t.translateCmd(x, y + 1, z))
    weight = vesk.Attributes.attributes(item).attribute("weight")
    undo.append(weight.setCmd(weight.get() * 2))
with vesk.NotificationGuard(vesk.Scene.instance()):
    undo.execute()
for item in selection:
    print(item.nodeName(), vesk.Transform3d.transform3d(item).translation(),
          vesk.Attributes.attributes(item).attribute("weight").get())

# --- Undo ------------------------------------------------------------------------------
undo.undo()
for item in selection:
    print("undone:", item.nodeName(), vesk.Transform3d.transform3d(item).translation(),
          vesk.Attributes.attributes(item).attribute("weight").get())
assert vesk.Attributes.attributes(selection.front()).attribute("weight").get() == 10.0

vesk.GlobalSelection.initializeInstance(None)
