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


def _stubResults():
    """Qualified name -> the return annotations of its stub (one per overload)."""
    import ast
    import os
    base = os.path.dirname(vesk.__file__)
    results = {}

    def walk(node, prefix):
        for n in node.body:
            if isinstance(n, ast.ClassDef):
                walk(n, prefix + n.name + ".")
            elif isinstance(n, ast.FunctionDef) and n.returns is not None:
                results.setdefault(prefix + n.name, []).append(ast.unparse(n.returns))

    for stub, prefix in (("__init__.pyi", "vesk."), ("reference.pyi", "vesk.reference."),
                         ("gltf.pyi", "vesk.gltf.")):
        with open(os.path.join(base, stub), encoding="utf-8") as f:
            walk(ast.parse(f.read()), prefix)
    return results


def test_docstring_results_say_none_where_the_stubs_do():
    signature = re.compile(r"^(?:\d+\. )?\w+\(.*\) -> (.+)$")
    checked, wrong = 0, []
    for name, results in sorted(_stubResults().items()):
        obj = vesk
        for part in name.split(".")[1:]:
            obj = getattr(obj, part, None)
        doc = getattr(obj, "__doc__", None) or ""
        documented = [m.group(1) for ln in doc.splitlines() if (m := signature.match(ln.strip()))]
        for stub, shown in zip(results, documented):
            checked += 1
            if stub.startswith("Optional[") != shown.startswith("Optional["):
                wrong.append((name, stub, shown))
    assert checked > 100 and wrong == []
