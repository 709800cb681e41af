# SPDX-License-Identifier: Apache-2.0
"""Fixtures shared by the Python tests: a scene, a dictionary runtime written
in Python and the C++ reference runtime, each registered for one test only."""

import gc
import itertools
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "examples", "python"))

import vesk  # noqa: E402
import dictruntime  # noqa: E402

_names = itertools.count()

TREE = {
    "world": {"type": "Xform", "t": (1.0, 2.0, 3.0), "children": {
        "cube": {"type": "Mesh", "t": (0.0, 1.0, 0.0),
                 "attrs": {"size": ("Double", 2.0), "label": ("String", "box"),
                           "count": ("Int", 3)}},
        "cam": {"type": "Camera"},
        "hidden": {"type": "Mesh", "visible": False},
    }},
}


@pytest.fixture
def scene():
    s = vesk.Scene()
    vesk.Scene.initializeInstance(s)
    yield s
    vesk.Scene.initializeInstance(None)


@pytest.fixture
def pyrt(scene):
    """A dictionary runtime using '/' as its separator."""
    rt = dictruntime.DictRuntime("dict%d" % next(_names), "/", TREE)
    yield rt
    rt.close()
    gc.collect()


@pytest.fixture
def refrt(scene):
    """A reference runtime using '|' with a small scene."""
    rt = vesk.reference.Runtime.create("ref%d" % next(_names), "|")
    vesk.reference.Runtime.load(
        "world Xform t=10,0,0\n  stage Xform t=0,5,0\n  ball Mesh t=1,1,1 @radius:Double=0.5\nend\n",
        [rt])
    yield rt
    del rt
    gc.collect()


def P(text):
    return vesk.PathString.path(text)
