# SPDX-License-Identifier: Apache-2.0
"""Vesk: uniform access to the scene items of many data models.

Every name of the C++ namespace Vesk_v3 under its C++ name; the reference
runtime as the submodule vesk.reference, the glTF runtime as vesk.gltf.

    import vesk
    item = vesk.Hierarchy.createItem(vesk.PathString.path("|world|cube"))
    vesk.Transform3d.transform3d(item).translate(1, 2, 3)

Objects kept by C++ (selected items, registered handlers, commands in a
composite, Trie values) stay alive while C++ keeps them; the cycle collector
does not see those references, so a cycle through them (an item holding its
selection, a command in its own composite) is never collected: break it
yourself, for example with clear().
"""

import copyreg as _copyreg
import sys as _sys

from . import _vesk
from ._vesk import *  # noqa: F401,F403
from ._vesk import PathString, reference, _testing  # noqa: F401

if hasattr(_vesk, "gltf"):
    from ._vesk import gltf  # noqa: F401

    _sys.modules[__name__ + ".gltf"] = gltf

# The submodules import by their package names too (import vesk.reference).
_sys.modules[__name__ + ".PathString"] = PathString
_sys.modules[__name__ + ".reference"] = reference
_sys.modules[__name__ + "._testing"] = _testing

__all__ = [name for name in dir(_vesk) if not name.startswith("_")]

# The function types of PathString under their C++ names.
from typing import Callable as _Callable, List as _List  # noqa: E402

PathString.CreatePathFn = _Callable[[_List[PathSegment]], Path]  # type: ignore[name-defined]
PathString.CreateSingleSegmentPathFn = _Callable[[str], Path]  # type: ignore[name-defined]
PathString.StringFn = _Callable[[Path], str]  # type: ignore[name-defined]


# Pickle protocols 0 and 1 (and a bare __reduce__()) rebuild an object through
# its first base not made in Python, which no binding can make: the interpreter
# would abort. Every class of the module reduces as protocol 2 does instead.
def _reduce(self):
    cls = type(self)
    if getattr(cls, "__setstate__", None) is None:
        raise TypeError("cannot pickle %r object" % cls.__name__)
    return (_copyreg.__newobj__, (cls,), self.__getstate__())


def _giveReduce(scope, seen):
    for value in list(vars(scope).values()):
        if isinstance(value, type(_vesk.Path)) and value not in seen:
            seen.add(value)
            if "__reduce__" not in vars(value):
                value.__reduce__ = _reduce
            _giveReduce(value, seen)


_seen: set = set()
for _scope in (_vesk, PathString, reference, _testing, getattr(_vesk, "gltf", _vesk)):
    _giveReduce(_scope, _seen)
del _scope, _seen
