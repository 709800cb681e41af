# SPDX-License-Identifier: Apache-2.0
"""A runtime written in Python, reached from C++ and Python alike, next to
the C++ reference runtime in one process."""

import gc

import pytest

import dictruntime
import vesk
from conftest import P


def test_cpp_walks_and_reads_the_python_runtime(pyrt):
    assert vesk._testing.childNames(P("/world")) == ["cube:Mesh", "cam:Camera", "hidden:Mesh"]
    assert vesk._testing.translationOf(P("/world/cube")) == vesk.Vector3d(0, 1, 0)
    # world (1,2,3) then cube (0,1,0): the segment chain within the runtime.
    assert vesk._testing.inclusiveMatrixOf(P("/world/cube"))[3, 1] == 3.0


def test_python_reaches_every_interface_family(pyrt):
    cube = vesk.Hierarchy.createItem(P("/world/cube"))
    assert isinstance(cube, dictruntime.DictItem) and cube.nodeType() == "Mesh"
    assert cube.ancestorNodeTypes() == ["Mesh", "Xform"] and not cube.isProperty()
    world = vesk.Hierarchy.hierarchy(vesk.Hierarchy.createItem(P("/world")))
    assert [c.nodeName() for c in world.filteredChildren([])] == ["cube", "cam"]
    flags = vesk.RunTimeMgr.instance().hierarchyHandler(pyrt.id).childFilter()
    flags[0].value = True
    assert len(world.filteredChildren(flags)) == 3
    assert vesk.Hierarchy.hierarchy(cube).parent() == vesk.Hierarchy.createItem(P("/world"))

    attrs = vesk.Attributes.attributes(cube)
    assert sorted(attrs.attributeNames()) == ["count", "label", "size"] and "size" in attrs
    assert attrs.attributeType("label") == vesk.Attribute.kString
    label = attrs.attribute("label")
    assert isinstance(label, vesk.AttributeString) and label.type() == "String"
    label.value = "crate"
    assert attrs.attribute("label").get() == "crate"

    obj = vesk.Object3d.object3d(cube)
    assert obj.boundingBox().max == vesk.Vector3d(1, 1, 1) and obj.visibility()

    ops = vesk.SceneItemOps.sceneItemOps(cube)
    rename = ops.renameItemCmd(vesk.PathComponent("box"))
    rename.undoableCommand.execute()
    assert vesk.Hierarchy.createItem(P("/world/box")) is not None
    rename.undoableCommand.undo()
    assert vesk.Hierarchy.createItem(P("/world/box")) is None

    ctx = vesk.ContextOps.contextOps(cube)
    assert [i.label for i in ctx.getItems([])] == ["Hide"]
    ctx.doOp(["hide"])
    assert not vesk.Object3d.object3d(cube).visibility()

    cam = vesk.Camera.camera(vesk.Hierarchy.createItem(P("/world/cam")))
    cam.focalLength(50.0)
    assert cam.focalLength() == 50.0 and cam.path() == P("/world/cam")
    cmd = cam.fStopCmd(2.8)
    cmd.execute()
    assert cam.fStop() == pytest.approx(2.8)
    cmd.undo()
    assert cam.fStop() == pytest.approx(5.6)
    assert vesk.Camera.camera(cube) is None

    ui = vesk.UIInfoHandler.uiInfoHandler(pyrt.id)
    info = vesk.CellInfo("", 0.0, False, False, False, (0, 0, 0), (0, 0, 0))
    assert ui.treeViewCellInfo(cube, info) and info.text == "cube (Mesh)"
    assert ui.treeViewIcon(cube).text1 == "" and ui.getLongRunTimeLabel().startswith("Dictionary")
    mapping = vesk.PathMappingHandler.pathMappingHandler(cube)
    assert mapping.toHost(cube.path()) == cube.path()


def test_transform_readers_and_executing_forms_share_names(pyrt):
    t = vesk.Transform3d.transform3d(vesk.Hierarchy.createItem(P("/world/cube")))
    t.scale(2, 3, 4)  # the library's executing form: scaleCmd, then execute
    assert t.scale() == vesk.Vector3d(2, 3, 4)
    t.rotate(0, 0, 90)
    assert t.rotation() == vesk.Vector3d(0, 0, 90)
    assert t.shear() == vesk.Vector3d() and t.rotateAxis() == vesk.Vector3d()
    t.shear(1, 1, 1)  # no shearCmd offered: does nothing
    assert t.rotatePivotTranslation() == vesk.Vector3d()
    assert t.path() == P("/world/cube")


@pytest.fixture
def gateway(refrt, scene):
    """A dictionary runtime hung below the reference item |world|stage."""
    rt = dictruntime.DictRuntime(
        "under%d" % refrt.id(), "/", {"prop": {"type": "Mesh", "t": (0.0, 0.0, 2.0)}},
        gateway=P("|world|stage"))
    yield rt
    rt.close()
    gc.collect()


def test_one_path_string_crosses_both_runtimes(gateway, refrt):
    path = P("|world|stage,/prop")
    assert path.nbSegments() == 2 and path.runTimeId() == gateway.id
    assert path.getSegments()[0].runTimeId() == refrt.id()
    assert str(path) == "|world|stage,/prop"
    item = vesk.Hierarchy.createItem(path)
    assert isinstance(item, dictruntime.DictItem) and item.nodeName() == "prop"


def test_a_world_matrix_chains_across_the_gateway(gateway):
    # prop (0,0,2) x stage (0,5,0) x world (10,0,0)
    m = vesk.Transform3d.transform3d(vesk.Hierarchy.createItem(P("|world|stage,/prop")))
    assert [m.inclusiveMatrix()[3, j] for j in range(3)] == [10.0, 5.0, 2.0]
    assert [m.exclusiveMatrix()[3, j] for j in range(3)] == [10.0, 5.0, 0.0]
    assert vesk._testing.inclusiveMatrixOf(P("|world|stage,/prop"))[3, 0] == 10.0


def test_one_selection_holds_items_of_both(gateway, refrt):
    sel = vesk.ObservableSelection()
    ref_item = vesk.Hierarchy.createItem(P("|world|ball"))
    py_item = vesk.Hierarchy.createItem(P("|world|stage,/prop"))
    sel.append(ref_item)
    sel.append(py_item)
    gc.collect()
    assert [str(i.path()) for i in sel] == ["|world|ball", "|world|stage,/prop"]
    assert P("|world|stage,/prop") in sel and py_item in sel
    assert sel.containsAncestor(P("|world|stage,/prop/child"))
    assert sel.closestCommonAncestor().path() == P("|world")


def test_commands_of_both_runtimes_undo_in_one_order(gateway, refrt):
    ref_t = vesk.Transform3d.transform3d(vesk.Hierarchy.createItem(P("|world|ball")))
    py_t = vesk.Transform3d.transform3d(vesk.Hierarchy.createItem(P("|world|stage,/prop")))
    order = vesk.CompositeUndoableCommand([ref_t.translateCmd(7, 7, 7), py_t.translateCmd(8, 8, 8)])
    order.append(vesk.Attributes.attributes(vesk.Hierarchy.createItem(P("|world|ball")))
                 .attribute("radius").setCmd(2.0))
    del ref_t, py_t
    gc.collect()
    order.execute()
    assert vesk._testing.translationOf(P("|world|ball")) == vesk.Vector3d(7, 7, 7)
    assert vesk._testing.translationOf(P("|world|stage,/prop")) == vesk.Vector3d(8, 8, 8)
    order.undo()
    assert vesk._testing.translationOf(P("|world|ball")) == vesk.Vector3d(1, 1, 1)
    assert vesk._testing.translationOf(P("|world|stage,/prop")) == vesk.Vector3d(0, 0, 2)
    radius = vesk.Attributes.attributes(vesk.Hierarchy.createItem(P("|world|ball"))).attribute("radius")
    assert radius.get() == 0.5


def test_the_reference_runtime_submodule(refrt):
    import vesk.reference as ref

    assert ref.Runtime is vesk.reference.Runtime
    assert refrt.separator() == "|" and refrt.name().startswith("ref")
    assert [str(i.path()) for i in refrt.rootItems()] == ["|world"]
    node = refrt.nodeAt(P("|world|ball"))
    assert node != ref.kNoNode and refrt.pathOf(node) == P("|world|ball")
    assert "ball Mesh" in refrt.scene().dump()
    with pytest.raises(ref.ParseError) as info:
        ref.Runtime.load("world Xform\n    bad indentation\nend\n", [refrt])
    assert isinstance(info.value, RuntimeError)
    assert "ball Mesh" in ref.Runtime.dump([refrt])  # all or nothing
    with pytest.raises(vesk.InvalidRunTimeName):
        ref.Runtime.create(refrt.name(), "|")


def test_hierarchy_handler_ref_outlives_its_runtime(scene):
    ref = vesk.reference.Runtime.create("refHandle", "|")
    vesk.reference.Runtime.load("w Xform\nend\n", [ref])
    rtid = ref.id()
    handler = vesk.RunTimeMgr.instance().hierarchyHandlerRef(rtid)
    del ref  # the runtime unregisters itself
    gc.collect()
    with pytest.raises(vesk.InvalidRunTimeId):
        vesk.RunTimeMgr.instance().hierarchyHandlerRef(rtid)
    # The handle still owns the handler; its scene is gone with the runtime.
    handler.createItem(vesk.Path(vesk.PathSegment("|w", rtid, "|")))


def test_handlers_take_only_handler_names():
    h = vesk.HierarchyHandler()
    assert vesk.RunTimeMgr.Handlers(hierarchyHandler=h).hierarchyHandler is h
    with pytest.raises(TypeError, match="bogus"):
        vesk.RunTimeMgr.Handlers(bogus=1)


@pytest.mark.parametrize("name, separator, error", [
    ("refsep", ",", ValueError),        # the segment separator
    ("ref\x00name", "|", vesk.InvalidRunTimeName),
])
def test_reference_create_refuses_the_segment_separator_and_a_nul_in_the_name(
        scene, name, separator, error):
    with pytest.raises(error):
        vesk.reference.Runtime.create(name, separator)
    with pytest.raises(vesk.InvalidRunTimeName):
        vesk.RunTimeMgr.instance().getId(name)
