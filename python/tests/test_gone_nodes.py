# SPDX-License-Identifier: Apache-2.0
"""Interfaces and commands kept across a reload, a clear or a document close
raise the clear error of a deleted node, in every runtime: the C++ reference
and glTF runtimes and the dictionary runtime written in Python."""

import gc
import os

import pytest

import vesk
from conftest import P

SCENE = "world Xform\n  a Mesh t=1,2,3 @w:Double=1\n  c Camera focalLength=50\nend\n"


def kept(a, c):
    """Everything a script may keep from the items a (a mesh) and c (a camera)."""
    t = vesk.Transform3d.transform3d(a)
    ops = vesk.ContextOps.contextOps(a)
    return {
        "translation": t.translation,
        "inclusiveMatrix": t.inclusiveMatrix,
        "translateCmd made before": t.translateCmd(1, 1, 1).execute,
        "translation from C++": lambda: vesk._testing.translationTimes(t, 1),
        "attribute get": vesk.Attributes.attributes(a).attribute("w").get,
        "focalLength": vesk.Camera.camera(c).focalLength,
        "children": vesk.Hierarchy.hierarchy(a).children,
        "visibility": vesk.Object3d.object3d(a).visibility,
        "attribute documentation": vesk.Attributes.attributes(a).attribute("w").documentation,
        "context items": lambda: ops.getItems([]),
    }


RESETS = {
    "load": lambda rt: vesk.reference.Runtime.load("other Xform\nend\n", [rt]),
    "Runtime.clear": lambda rt: vesk.reference.Runtime.clear([rt]),
    "scene().clear": lambda rt: rt.scene().clear(),
    "scene().load": lambda rt: rt.scene().load("other Xform\n"),
}


@pytest.mark.parametrize("reset", sorted(RESETS))
def test_reference_interfaces_kept_across_a_reset_raise(refrt, reset, capfd):
    vesk.reference.Runtime.load(SCENE, [refrt])
    calls = kept(vesk.Hierarchy.createItem(P("|world|a")),
                 vesk.Hierarchy.createItem(P("|world|c")))
    RESETS[reset](refrt)
    for name, call in calls.items():
        with pytest.raises(ValueError, match="it was deleted"):
            call()
    capfd.readouterr()  # the factories' reports


def test_reference_node_ids_outside_the_scene_are_refused(refrt):
    vesk.reference.Runtime.load(SCENE, [refrt])
    kept = refrt.nodeAt(P("|world|c"))
    assert refrt.pathOf(kept) == P("|world|c")
    refrt.scene().clear()
    for node in (kept, vesk.reference.kNoNode, 2**31 - 1):
        with pytest.raises(IndexError, match="no node"):
            refrt.pathOf(node)
    assert refrt.pathOf(vesk.reference.kPseudoRoot) == vesk.Path()


def test_reference_interfaces_of_a_reloaded_item_work_again(refrt):
    vesk.reference.Runtime.load(SCENE, [refrt])
    vesk.reference.Runtime.load(SCENE, [refrt])
    t = vesk.Transform3d.transform3d(vesk.Hierarchy.createItem(P("|world|a")))
    assert t.translation() == vesk.Vector3d(1, 2, 3)


CAMERAS = "/usr/share/assimp/models/glTF2/cameras/Cameras.gltf"


@pytest.mark.skipif(not os.path.exists(CAMERAS), reason="assimp-testmodels is not installed")
def test_gltf_interfaces_kept_after_the_document_closes_raise(scene, capfd):
    doc = vesk.gltf.Runtime.open(CAMERAS, "pygone")
    item = vesk.Hierarchy.createItem(P("/node1"))
    t = vesk.Transform3d.transform3d(item)
    cmd = t.translateCmd(1, 2, 3)
    h = vesk.Hierarchy.hierarchy(item)
    del doc
    gc.collect()
    for call in (t.translation, cmd.execute, h.children, t.inclusiveMatrix):
        with pytest.raises(ValueError, match="no longer in the document"):
            call()
    capfd.readouterr()


def dictKept(rt):
    a = vesk.Hierarchy.createItem(P("/world/cube"))
    c = vesk.Hierarchy.createItem(P("/world/cam"))
    t = vesk.Transform3d.transform3d(a)
    size = vesk.Attributes.attributes(a).attribute("size")
    o = vesk.Object3d.object3d(a)
    ops = vesk.ContextOps.contextOps(a)
    return {
        "translation": t.translation,
        "inclusiveMatrix": t.inclusiveMatrix,
        "translateCmd made before": t.translateCmd(1, 1, 1).execute,
        "translation from C++": lambda: vesk._testing.translationTimes(t, 1),
        "attribute get": size.get,
        "attribute set": lambda: size.set(3.0),
        "attribute setCmd made before": size.setCmd(4.0).execute,
        "focalLength": vesk.Camera.camera(c).focalLength,
        "children": vesk.Hierarchy.hierarchy(a).children,
        "visibility": o.visibility,
        "visibleCmd made before": o.visibleCmd(False).execute,
        "boundingBox": o.boundingBox,
        "attribute documentation": size.documentation,
        "attribute metadata": lambda: size.getMetadata("k"),
        "attribute hasMetadata": lambda: size.hasMetadata("k"),
        "attribute clearMetadata": lambda: size.clearMetadata("k"),
        "context items": lambda: ops.getItems([]),
        "context command": lambda: ops.doOpCmd(["hide"]),
        "renameItemCmd made before":
            vesk.SceneItemOps.sceneItemOps(a).renameItemCmd(vesk.PathComponent("b"))
            .undoableCommand.execute,
    }


DICT_RESETS = {
    "load": lambda rt: rt.load({"other": {}}),
    "clear": lambda rt: rt.clear(),
    "delete": lambda rt: vesk.SceneItemOps.sceneItemOps(
        vesk.Hierarchy.createItem(P("/world"))).deleteItem(),
}


@pytest.mark.parametrize("reset", sorted(DICT_RESETS))
def test_dictionary_runtime_interfaces_kept_across_a_reset_raise(pyrt, reset):
    calls = dictKept(pyrt)
    DICT_RESETS[reset](pyrt)
    for name, call in calls.items():
        with pytest.raises(ValueError, match="it was deleted"):
            call()


def test_dictionary_runtime_interfaces_kept_after_close_raise(scene):
    import dictruntime
    from conftest import TREE
    rt = dictruntime.DictRuntime("dictgone", "/", TREE)
    calls = dictKept(rt)
    rt.close()
    for name, call in calls.items():
        with pytest.raises(ValueError, match="it was deleted"):
            call()
