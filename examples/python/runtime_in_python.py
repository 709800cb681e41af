# SPDX-License-Identifier: Apache-2.0
"""A runtime written in Python next to the C++ reference runtime, in one
process and one library.

    PYTHONPATH=build/python /usr/bin/python3 examples/python/runtime_in_python.py

The reference runtime ("ref", separator "|") holds a world with a stage; the
dictionary runtime ("props", separator "/") hangs below the item
|world|stage, so its items have two-segment paths such as
"|world|stage,/lamp". The script shows that
- one path string names items across both runtimes,
- one selection holds items of both,
- a world matrix chains from the Python runtime through the gateway into the
  reference runtime,
- commands of both runtimes are undone in one undo order,
- C++ code reaches the Python runtime (vesk._testing calls from C++).
"""

import vesk
from dictruntime import DictRuntime

vesk.Scene.initializeInstance(vesk.Scene())
selection = vesk.ObservableSelection()
vesk.GlobalSelection.initializeInstance(selection)

# --- Two runtimes --------------------------------------------------------------
ref = vesk.reference.Runtime.create("ref", "|")
vesk.reference.Runtime.load(
    "world Xform t=10,0,0\n"
    "  stage Xform t=0,5,0\n"
    "  ball Mesh t=1,1,1 @radius:Double=0.5\n"
    "end\n", [ref])
props = DictRuntime("props", "/", {
    "lamp": {"type": "Mesh", "t": (0.0, 0.0, 2.0),
             "attrs": {"intensity": ("Double", 1.0)}},
    "rig": {"type": "Xform", "children": {"cam": {"type": "Camera"}}},
}, gateway=vesk.PathString.path("|world|stage"))

# --- One path string crosses both runtimes ---------------------------------------
lampPath = vesk.PathString.path("|world|stage,/lamp")
print("path:", lampPath, "segments:", lampPath.nbSegments(),
      "runtimes:", [vesk.RunTimeMgr.instance().getName(s.runTimeId())
                    for s in lampPath.getSegments()])
lamp = vesk.Hierarchy.createItem(lampPath)
ball = vesk.Hierarchy.createItem(vesk.PathString.path("|world|ball"))
print("items:", lamp.nodeName(), lamp.nodeType(), "|", ball.nodeName(), ball.nodeType())

# --- One selection holds items of both --------------------------------------------
vesk.SelectionAppendItem.createAndExecute(selection, ball)
vesk.SelectionAppendItem.createAndExecute(selection, lamp)
print("selection:", [str(item.path()) for item in selection])
print("common ancestor:", selection.closestCommonAncestor().path())

# --- A world matrix chains across the gateway -------------------------------------
world = vesk.Transform3d.transform3d(lamp).inclusiveMatrix()
print("lamp world position:", world.matrix[3][:3])  # (10, 5, 2)
assert world.matrix[3][:3] == (10.0, 5.0, 2.0)
# The same from C++: the library's chain calls the Python Transform3d.
assert vesk._testing.inclusiveMatrixOf(lampPath) == world
print("C++ walks the Python runtime:", vesk._testing.childNames(vesk.PathString.path("|world|stage,/rig")))

# --- Commands of both runtimes in one undo order ----------------------------------
undoQueue = []


def do(cmd):
    cmd.execute()
    undoQueue.append(cmd)


do(vesk.Transform3d.transform3d(ball).translateCmd(0, 3, 0))              # C++ runtime
do(vesk.Transform3d.transform3d(lamp).translateCmd(1, 1, 1))              # Python runtime
do(vesk.Attributes.attributes(lamp).attribute("intensity").setCmd(4.0))   # Python attribute
do(vesk.Attributes.attributes(ball).attribute("radius").setCmd(2.0))      # C++ attribute
print("after edits: ball", vesk.Transform3d.transform3d(ball).translation(),
      "lamp", vesk.Transform3d.transform3d(lamp).translation())
while undoQueue:
    undoQueue.pop().undo()
print("after undo:  ball", vesk.Transform3d.transform3d(ball).translation(),
      "lamp", vesk.Transform3d.transform3d(lamp).translation())
assert vesk.Transform3d.transform3d(ball).translation() == vesk.Vector3d(1, 1, 1)
assert vesk.Transform3d.transform3d(lamp).translation() == vesk.Vector3d(0, 0, 2)
assert vesk.Attributes.attributes(lamp).attribute("intensity").get() == 1.0
assert vesk.Attributes.attributes(ball).attribute("radius").get() == 0.5

vesk.GlobalSelection.initializeInstance(None)
selection.clear()
props.close()
print("done")
