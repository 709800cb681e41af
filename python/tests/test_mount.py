# SPDX-License-Identifier: Apache-2.0
"""A glTF document mounted below a reference runtime's node: listed below the
gateway while open, gone from it once closed, even while an undo command
still holds it, however many were opened before."""

import gc

import pytest

import vesk

DOC = ('{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],'
       '"nodes":[{"name":"m","translation":[0,2,0]}]}')


@pytest.mark.skipif(not hasattr(vesk, "gltf"), reason="built without the glTF runtime")
def test_a_closed_document_is_no_longer_listed_below_its_gateway(refrt, tmp_path):
    vesk.reference.Runtime.load("world Xform t=1,0,0\n  gw Xform\nend\n", [refrt])
    world = refrt.rootItems()[0]
    gateway = vesk.Hierarchy.hierarchy(world).children()[0]
    doc_file = tmp_path / "doc.gltf"
    doc_file.write_text(DOC)
    for i in range(5):
        doc = vesk.gltf.Runtime.open(str(doc_file), "pymount%d" % i, "/", gateway.path())
        listed = vesk.Hierarchy.hierarchy(gateway).children()
        assert [item.nodeName() for item in listed] == ["m"]
        root = doc.rootItems()[0]
        assert vesk.Hierarchy.hierarchy(root).parent().path() == gateway.path()
        world_matrix = vesk.Transform3d.transform3d(root).inclusiveMatrix()
        assert world_matrix.matrix[3][0] == 1.0 and world_matrix.matrix[3][1] == 2.0
        cmd = vesk.Transform3d.transform3d(root).translateCmd(0, 3, 0)
        cmd.execute()
        del doc, listed, root
        gc.collect()
        assert vesk.Hierarchy.hierarchy(gateway).children() == []
        del cmd
