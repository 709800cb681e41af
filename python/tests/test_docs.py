# SPDX-License-Identifier: Apache-2.0
"""Every public class, function, method and property of the module says what
it does beyond its signature (help(vesk.Path) is useful)."""

import inspect
import re

import vesk

_SIGNATURE = re.compile(r"^(\d+\. )?[A-Za-z_]\w*\(.*\)( -> .+)?$")


def _described(obj):
    doc = inspect.getdoc(obj) or ""
    lines = [ln.strip() for ln in doc.splitlines() if ln.strip()]
    return any(not _SIGNATURE.match(ln) and ln != "Overloaded function." for ln in lines)


def _public(module):
    for name, obj in vars(module).items():
        if name.startswith("_") or not (callable(obj) or isinstance(obj, property)):
            continue
        if type(obj).__module__ == "typing":  # PathString's function types
            continue
        yield name, obj
        if inspect.isclass(obj):
            for attr, member in vars(obj).items():
                if attr.startswith("__") and attr not in ("__init__", "__call__"):
                    continue
                if isinstance(member, (staticmethod, classmethod)):
                    member = member.__func__
                if inspect.isclass(member) or callable(member) or isinstance(member, property):
                    if type(member).__name__ == "pybind11_type" or inspect.isclass(member):
                        yield name + "." + attr, member
                        continue
                    yield name + "." + attr, member


def test_everything_has_a_docstring():
    missing = [name for module in (vesk._vesk, vesk.PathString, vesk.reference, vesk._testing)
               for name, obj in _public(module) if not _described(obj)]
    assert missing == []


def test_results_that_may_be_none_are_optional_in_the_stubs(pyrt):
    import os
    stubs = open(os.path.join(os.path.dirname(vesk.__file__), "__init__.pyi")).read()
    topLevel = vesk.Selection()
    topLevel.append(vesk.Hierarchy.createItem(vesk.PathString.path("/world")))
    cases = [
        (lambda: vesk.Transform3d.editTransform3d(None), "def editTransform3d(item"),
        (lambda: topLevel.closestCommonAncestor(), "def closestCommonAncestor(self)"),
        (lambda: vesk.Transform3dChanged(None).item(), "def item(self)"),
        (lambda: vesk.Duplicate().item, "    item:"),
        (lambda: vesk.Rename().undoableCommand, "    undoableCommand:"),
        (lambda: vesk.AttributeBool(None).sceneItem(), "def sceneItem(self)"),
        (lambda: vesk.RunTimeMgr.Handlers().hierarchyHandler, "hierarchyHandler:"),
    ]
    for call, declaration in cases:
        assert call() is None
        assert declaration in stubs and all(
            "Optional[" in ln for ln in stubs.splitlines() if declaration in ln
            and "-> int" not in ln), declaration
