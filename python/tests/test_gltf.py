# SPDX-License-Identifier: Apache-2.0
"""vesk.gltf: a real glTF file opened, walked, edited with undo and saved from
Python; refused files raise and leave nothing registered."""

import gc
import json
import os

import pytest

import vesk
from conftest import P

SAMPLES = "/usr/share/assimp/models/glTF2"
CAMERAS = os.path.join(SAMPLES, "cameras", "Cameras.gltf")

pytestmark = pytest.mark.skipif(not os.path.exists(CAMERAS),
                                reason="assimp-testmodels is not installed")


def registered(name):
    try:
        vesk.RunTimeMgr.instance().getId(name)
        return True
    except vesk.InvalidRunTimeName:
        return False


def test_open_walk_edit_save_and_reopen(scene, tmp_path):
    doc = vesk.gltf.Runtime.open(CAMERAS, "pycams")
    assert doc.name() == "pycams" and doc.separator() == "/" and doc.file() == CAMERAS
    assert [i.nodeName() for i in doc.rootItems()] == ["node0", "node1", "node2"]
    assert json.loads(doc.jsonText())["asset"]["version"] == "2.0"

    cam = vesk.Hierarchy.createItem(P("/node1"))
    xf = vesk.Transform3d.transform3d(cam)
    before = xf.translation()
    cmd = xf.translateCmd(1, 2, 3)
    cmd.execute()
    assert xf.translation() == vesk.Vector3d(1, 2, 3)
    cmd.undo()
    assert xf.translation() == before
    xf.translate(4, 5, 6)

    saved = str(tmp_path / "edited.glb")
    doc.save(saved)
    again = vesk.gltf.Runtime.open(saved, "pycams2")
    moved = vesk.Hierarchy.createItem(P("/node1"))  # the first runtime's, by name
    assert vesk.Transform3d.transform3d(moved).translation() == vesk.Vector3d(4, 5, 6)
    assert len(again.rootItems()) == 3
    del doc, again, cam, xf, cmd, moved
    gc.collect()
    assert not registered("pycams") and not registered("pycams2")


@pytest.mark.parametrize("path,fault", [
    (os.path.join(SAMPLES, "RecursiveNodes", "RecursiveNodes.gltf"), "not a forest"),
    (os.path.join(SAMPLES, "MissingBin", "BoxTextured.gltf"), "cannot be read"),
    ("/nonexistent/missing.gltf", "cannot read the file"),
])
def test_refused_files_raise_and_register_nothing(scene, path, fault):
    with pytest.raises(vesk.gltf.LoadError, match=fault) as e:
        vesk.gltf.Runtime.open(path, "pybad")
    assert path in str(e.value) and isinstance(e.value, RuntimeError)
    assert not registered("pybad")


def test_check_and_taken_names(scene):
    with pytest.raises(vesk.gltf.LoadError):
        vesk.gltf.Runtime.check(b"glTF\x02\x00\x00\x00garbage", "bytes")
    with open(os.path.join(SAMPLES, "BoxTextured-glTF-Binary", "BoxTextured.glb"), "rb") as f:
        vesk.gltf.Runtime.check(f.read(), "BoxTextured.glb")
    doc = vesk.gltf.Runtime.open(CAMERAS, "pytaken")
    with pytest.raises(vesk.InvalidRunTimeName):
        vesk.gltf.Runtime.open(CAMERAS, "pytaken")
    assert doc.rootItems()


def test_delete_items_in_one_undoable_step(scene):
    doc = vesk.gltf.Runtime.open(CAMERAS, "pydel")
    before = doc.jsonText()
    cmd = doc.deleteItemsCmd(doc.rootItems()[:2])
    cmd.execute()
    assert [i.nodeName() for i in doc.rootItems()] == ["node2"]
    cmd.undo()
    assert doc.jsonText() == before


def test_file_names_with_a_nul_are_refused_as_open_refuses_them(scene, tmp_path):
    doc = vesk.gltf.Runtime.open(CAMERAS, "pynul")
    try:
        for bad in (str(tmp_path / "scene\x00.gltf"), str(tmp_path / "scene.gltf\x00.bin")):
            with pytest.raises(ValueError, match="null character"):
                doc.save(bad)
            with pytest.raises(ValueError, match="null character"):
                vesk.gltf.Runtime.open(bad, "pynul2")
        assert os.listdir(tmp_path) == [] and not registered("pynul2")
        # A path object is a file name too, as open() takes it.
        doc.save(tmp_path / "kept.gltf")
        assert sorted(os.listdir(tmp_path)) == ["kept.bin", "kept.gltf"] or \
            "kept.gltf" in os.listdir(tmp_path)
    finally:
        del doc
        gc.collect()


def test_file_names_outside_utf8_go_both_ways_as_open_takes_them(scene, tmp_path):
    # os.listdir spells the byte 0xff as "\udcff"; file() gives it back so.
    doc = vesk.gltf.Runtime.open(CAMERAS, "pybytes")
    try:
        odd = os.fsdecode(bytes(tmp_path) + b"/\xff.gltf")
        doc.save(odd)
        assert b"\xff.gltf" in os.listdir(bytes(tmp_path))
        again = vesk.gltf.Runtime.open(os.fsencode(odd), "pybytes2")
        assert again.file() == odd
        again.save(again.file())
        del again
        # A refusal naming such a file keeps its message.
        with pytest.raises(vesk.gltf.LoadError, match=r"nowhere\\xff"):
            doc.save(bytes(tmp_path) + b"/nowhere\xff/x.gltf")
    finally:
        del doc
        gc.collect()


@pytest.mark.parametrize("name, separator, error", [
    ("pysep", ",", ValueError),        # the segment separator
    ("py\x00name", "/", vesk.InvalidRunTimeName),
])
def test_open_refuses_the_segment_separator_and_a_nul_in_the_name(scene, name, separator, error):
    with pytest.raises(error):
        vesk.gltf.Runtime.open(CAMERAS, name, separator)
    assert not registered(name)
