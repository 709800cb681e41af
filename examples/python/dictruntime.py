# SPDX-License-Identifier: Apache-2.0
"""A Vesk runtime written in Python over nested dictionaries.

The scene is a tree of Node objects built from nested dicts:

    {"world": {"type": "Xform", "t": (1, 0, 0), "children": {
        "cube": {"type": "Mesh", "attrs": {"size": ("Double", 2.0)}}}}}

The runtime registers every handler family with the library, so C++ code
(the interface factories, the selection commands, the world-matrix chain, a
host) reaches its items exactly as it reaches a C++ runtime's. A runtime may
hang below a gateway item of another runtime: its paths then start with the
gateway's segment, e.g. "|world|stage,/cube", and world matrices chain
through the gateway.

Edits go through undoable commands; each change notifies the library (the
installed Scene, the transform and attribute observers, Object3d).

An interface or a command keeps its node. Once the node is gone (deleted,
replaced by load() or clear(), or the runtime closed), every read and edit
through it raises ValueError "Cannot <action> <name>: it was deleted.", as
the reference runtime does, instead of reading or editing a node nobody sees.
"""

from __future__ import annotations

import math
from typing import Callable, Dict, List, Optional, Tuple

import vesk

Vec3 = Tuple[float, float, float]


class Node:
    """One node of the dictionary scene."""

    def __init__(self, name: str, desc: dict, parent: Optional["Node"] = None):
        self.name = name
        self.parent = parent
        self.type: str = desc.get("type", "Xform")
        self.t: Vec3 = tuple(desc.get("t", (0.0, 0.0, 0.0)))  # type: ignore[assignment]
        self.r: Vec3 = tuple(desc.get("r", (0.0, 0.0, 0.0)))  # type: ignore[assignment]
        self.s: Vec3 = tuple(desc.get("s", (1.0, 1.0, 1.0)))  # type: ignore[assignment]
        self.visible: bool = desc.get("visible", True)
        # name -> [kind, value, {metadata key: vesk.Value}, documentation]
        self.attrs: Dict[str, list] = {
            k: [kind, value, {}, ""] for k, (kind, value) in desc.get("attrs", {}).items()
        }
        self.camera: Dict[str, float] = dict(desc.get("camera", {}))
        self.children: Dict[str, Node] = {}
        for child, childDesc in desc.get("children", {}).items():
            self.children[child] = Node(child, childDesc, self)

    def names(self) -> List[str]:
        names, node = [], self
        while node.parent is not None:
            names.append(node.name)
            node = node.parent
        return names[::-1]


def _mul(a: List[List[float]], b: List[List[float]]) -> List[List[float]]:
    return [[sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]


def localMatrix(node: Node) -> List[List[float]]:
    """S x Rx x Ry x Rz x T for row vectors, rotation in degrees."""
    sx, sy, sz = node.s
    m: List[List[float]] = [[sx, 0, 0, 0], [0, sy, 0, 0], [0, 0, sz, 0], [0, 0, 0, 1]]
    ax, ay, az = (math.radians(v) for v in node.r)
    rx: List[List[float]] = [[1, 0, 0, 0], [0, math.cos(ax), math.sin(ax), 0],
          [0, -math.sin(ax), math.cos(ax), 0], [0, 0, 0, 1]]
    ry: List[List[float]] = [[math.cos(ay), 0, -math.sin(ay), 0], [0, 1, 0, 0],
          [math.sin(ay), 0, math.cos(ay), 0], [0, 0, 0, 1]]
    rz: List[List[float]] = [[math.cos(az), math.sin(az), 0, 0], [-math.sin(az), math.cos(az), 0, 0],
          [0, 0, 1, 0], [0, 0, 0, 1]]
    tx, ty, tz = node.t
    t: List[List[float]] = [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [tx, ty, tz, 1]]
    factors: List[List[List[float]]] = [rx, ry, rz, t]
    for f in factors:
        m = _mul(m, f)
    return m


def _identity():
    return [[1.0 if i == j else 0.0 for j in range(4)] for i in range(4)]


class FnCommand(vesk.UndoableCommand):
    """An undoable command made of two functions; `check`, when given, runs
    before each of them (it raises when the command may no longer run)."""

    def __init__(self, redo: Callable[[], None], undo: Callable[[], None],
                 check: Optional[Callable[[], None]] = None):
        super().__init__()
        self._redo, self._undo, self._check = redo, undo, check

    def redo(self) -> None:
        if self._check is not None:
            self._check()
        self._redo()

    def undo(self) -> None:
        if self._check is not None:
            self._check()
        self._undo()


class DictItem(vesk.SceneItem):
    """An item of the dictionary scene; it remembers its runtime."""

    def __init__(self, runtime: "DictRuntime", path: vesk.Path, node: Node):
        super().__init__(path)
        self.runtime = runtime
        self.node = node

    def nodeType(self) -> str:
        return self.node.type

    def ancestorNodeTypes(self) -> List[str]:
        return [self.node.type, "Xform"] if self.node.type != "Xform" else ["Xform"]


class _Interface:
    """What every interface of this runtime keeps: the item and its node."""

    def _init(self, item: DictItem) -> None:
        self._item = item
        self._runtime = item.runtime
        self._node = item.node

    def _live(self, action: str = "read") -> None:
        self._runtime.checkLive(self._node, action)

    def _checker(self, action: str) -> Callable[[], None]:
        return lambda: self._runtime.checkLive(self._node, action)


class DictHierarchy(vesk.Hierarchy, _Interface):
    def __init__(self, item: DictItem):
        vesk.Hierarchy.__init__(self)
        self._init(item)

    def sceneItem(self):
        return self._item

    def hasChildren(self):
        self._live()
        return bool(self._node.children)

    def children(self):
        self._live()
        return [self._runtime.itemOf(c) for c in self._node.children.values()]

    def filteredChildren(self, filter):
        showHidden = any(f.name == "showHidden" and f.value for f in filter)
        return [c for c in self.children() if showHidden or c.node.visible]

    def parent(self):
        self._live()
        p = self._node.parent
        return None if p is None or p.parent is None else self._runtime.itemOf(p)

    def defaultParent(self):
        return self.parent()

    def insertChildCmd(self, child, pos):
        return None

    def insertChild(self, child, pos):
        return None

    def createGroupCmd(self, name):
        self._live("group below")
        parent, text = self._node, str(name)
        rt = self._runtime
        made: List[Node] = []

        def redo():
            node = made[0] if made else Node(text, {"type": "Xform"}, parent)
            made[:] = [node]
            parent.children[text] = node
            rt.notifyScene(vesk.ObjectAdd(rt.itemOf(node)))

        def undo():
            del parent.children[text]
            rt.notifyScene(vesk.ObjectPostDelete(rt.itemOf(made[0])))

        return FnCommand(redo, undo, self._checker("group below"))

    def createGroup(self, name):
        self.createGroupCmd(name).execute()
        return self._runtime.itemOf(self._node.children[str(name)])

    def reorderCmd(self, orderedChildren):
        return None

    def ungroupCmd(self):
        return None


class DictHierarchyHandler(vesk.HierarchyHandler):
    def __init__(self, runtime: "DictRuntime"):
        super().__init__()
        self._runtime = runtime

    def hierarchy(self, item):
        return DictHierarchy(item) if isinstance(item, DictItem) else None

    def createItem(self, path):
        node = self._runtime.nodeAt(path)
        return None if node is None else DictItem(self._runtime, path, node)

    def childFilter(self):
        return [vesk.ChildFilterFlag("showHidden", "Show hidden items", False)]


class DictTransform3d(vesk.Transform3d, _Interface):
    def __init__(self, item: DictItem):
        vesk.Transform3d.__init__(self)
        self._init(item)

    def path(self):
        return self._item.path()

    def sceneItem(self):
        return self._item

    def _setCmd(self, field: str, value: Vec3):
        self._live("transform")
        node, rt, path = self._node, self._runtime, self._item.path()
        before = getattr(node, field)

        def put(v):
            setattr(node, field, v)
            vesk.Transform3d.notify(path)

        return FnCommand(lambda: put(value), lambda: put(before), self._checker("transform"))

    def translateCmd(self, x, y, z):
        return self._setCmd("t", (x, y, z))

    def translation(self):
        self._live()
        return vesk.Vector3d(*self._node.t)

    def rotateCmd(self, x, y, z):
        return self._setCmd("r", (x, y, z))

    def rotation(self):
        self._live()
        return vesk.Vector3d(*self._node.r)

    def scaleCmd(self, x, y, z):
        return self._setCmd("s", (x, y, z))

    # The reader and the executing form share the name, as in C++.
    def scale(self, *xyz):
        if xyz:
            return vesk.Transform3d.scale(self, *xyz)
        self._live()
        return vesk.Vector3d(*self._node.s)

    def rotatePivotCmd(self, x, y, z):
        return None

    def rotatePivot(self, *xyz):
        return vesk.Transform3d.rotatePivot(self, *xyz) if xyz else vesk.Vector3d()

    def scalePivotCmd(self, x, y, z):
        return None

    def scalePivot(self, *xyz):
        return vesk.Transform3d.scalePivot(self, *xyz) if xyz else vesk.Vector3d()

    def setMatrixCmd(self, m):
        return None

    def matrix(self):
        self._live()
        return vesk.Matrix4d(localMatrix(self._node))

    def segmentInclusiveMatrix(self):
        self._live()
        m, node = _identity(), self._node
        while node.parent is not None:
            m = _mul(m, localMatrix(node))
            node = node.parent
        return vesk.Matrix4d(m)

    def segmentExclusiveMatrix(self):
        self._live()
        p = self._node.parent
        if p is None or p.parent is None:
            return vesk.Matrix4d(_identity())
        return DictTransform3d(self._runtime.itemOf(p)).segmentInclusiveMatrix()


class DictTransform3dHandler(vesk.Transform3dHandler):
    def transform3d(self, item):
        return DictTransform3d(item) if isinstance(item, DictItem) else None


_KINDS = {
    "Bool": vesk.AttributeBool, "Int": vesk.AttributeInt, "Float": vesk.AttributeFloat,
    "Double": vesk.AttributeDouble, "String": vesk.AttributeString,
    "Double3": vesk.AttributeDouble3, "Int3": vesk.AttributeInt3,
    "Float3": vesk.AttributeFloat3, "ColorFloat3": vesk.AttributeColorFloat3,
}


def _attributeClass(base):
    class DictAttribute(base):  # type: ignore[misc,valid-type]
        def __init__(self, item: DictItem, name: str):
            base.__init__(self, item)
            self._item, self._name = item, name
            self._entry = item.node.attrs[name]

        def _live(self):
            self._item.runtime.checkLive(self._item.node,
                                         "use the attribute " + self._name + " of")

        def hasValue(self):
            return True

        def name(self):
            return self._name

        def documentation(self):
            self._live()
            return self._entry[3]

        def string(self):
            return str(self.get())

        def get(self):
            self._live()
            return self._entry[1]

        def set(self, value):
            self._live()
            self._entry[1] = value
            vesk.Attributes.notify(vesk.AttributeChanged(self._item.path(), self._name))

        def getMetadata(self, key):
            self._live()
            return self._entry[2].get(key, vesk.Value())

        def setMetadata(self, key, value):
            self._live()
            self._entry[2][key] = value
            return True

        def clearMetadata(self, key):
            self._live()
            return self._entry[2].pop(key, None) is not None

        def hasMetadata(self, key):
            self._live()
            return key in self._entry[2]

    DictAttribute.__name__ = "Dict" + base.__name__
    return DictAttribute


_ATTRIBUTE_CLASSES = {kind: _attributeClass(base) for kind, base in _KINDS.items()}


class DictAttributes(vesk.Attributes, _Interface):
    def __init__(self, item: DictItem):
        vesk.Attributes.__init__(self)
        self._init(item)

    def sceneItem(self):
        return self._item

    def attributeType(self, name):
        self._live()
        entry = self._node.attrs.get(name)
        return vesk.Attribute.kInvalid if entry is None else getattr(vesk.Attribute, "k" + entry[0])

    def attribute(self, name):
        self._live()
        entry = self._node.attrs.get(name)
        return None if entry is None else _ATTRIBUTE_CLASSES[entry[0]](self._item, name)

    def attributeNames(self):
        self._live()
        return list(self._node.attrs)

    def hasAttribute(self, name):
        self._live()
        return name in self._node.attrs


class DictAttributesHandler(vesk.AttributesHandler):
    def attributes(self, item):
        return DictAttributes(item) if isinstance(item, DictItem) else None


class DictObject3d(vesk.Object3d, _Interface):
    def __init__(self, item: DictItem):
        vesk.Object3d.__init__(self)
        self._init(item)

    def sceneItem(self):
        return self._item

    def boundingBox(self):
        self._live()
        return vesk.BBox3d(vesk.Vector3d(-1, -1, -1), vesk.Vector3d(1, 1, 1))

    def visibility(self):
        self._live()
        return self._node.visible

    def setVisibility(self, visible):
        self._live("show or hide")
        self._node.visible = visible
        vesk.Object3d.notify(vesk.VisibilityChanged(self._item.path()))

    def visibleCmd(self, visible):
        self._live("show or hide")
        before = self._node.visible
        return FnCommand(lambda: self.setVisibility(visible), lambda: self.setVisibility(before),
                         self._checker("show or hide"))


class DictObject3dHandler(vesk.Object3dHandler):
    def object3d(self, item):
        return DictObject3d(item) if isinstance(item, DictItem) else None


class DictSceneItemOps(vesk.SceneItemOps, _Interface):
    def __init__(self, item: DictItem):
        vesk.SceneItemOps.__init__(self)
        self._init(item)

    def sceneItem(self):
        return self._item

    def deleteItemCmd(self):
        self._live("delete")
        node, rt = self._node, self._runtime
        parent = node.parent
        assert parent is not None
        item = self._item

        def redo():
            del parent.children[node.name]
            rt.notifyScene(vesk.ObjectPostDelete(item))

        def undo():
            parent.children[node.name] = node
            rt.notifyScene(vesk.ObjectAdd(rt.itemOf(node)))

        def check():
            # Deleting needs the node; bringing it back needs its parent.
            rt.checkLive(node if node.parent is not None and
                         node.name in node.parent.children else parent, "delete")

        return FnCommand(redo, undo, check)

    def deleteItem(self):
        self.deleteItemCmd().execute()
        return True

    def duplicateItemCmd(self):
        return vesk.Duplicate()

    def duplicateItem(self):
        return None

    def renameItemCmd(self, newName):
        self._live("rename")
        node, rt, old = self._node, self._runtime, self._node.name
        new = str(newName)
        parent = node.parent
        assert parent is not None

        def put(frm, to):
            before = rt.itemOf(node).path()
            del parent.children[frm]
            node.name = to
            parent.children[to] = node
            rt.notifyScene(vesk.ObjectRename(rt.itemOf(node), before))

        cmd = FnCommand(lambda: put(old, new), lambda: put(new, old), self._checker("rename"))
        return vesk.Rename(DictItem(rt, self._item.path().sibling(vesk.PathComponent(new)), node), cmd)

    def renameItem(self, newName):
        r = self.renameItemCmd(newName)
        r.undoableCommand.execute()
        return r.item


class DictSceneItemOpsHandler(vesk.SceneItemOpsHandler):
    def sceneItemOps(self, item):
        return DictSceneItemOps(item) if isinstance(item, DictItem) else None


class DictContextOps(vesk.ContextOps, _Interface):
    def __init__(self, item: DictItem):
        vesk.ContextOps.__init__(self)
        self._init(item)

    def sceneItem(self):
        return self._item

    def getItems(self, itemPath):
        self._live()
        if itemPath:
            return []
        return [vesk.ContextItem("hide", "Hide", False, True, False, False, False)]

    def doOpCmd(self, itemPath):
        self._live("edit")
        if itemPath == ["hide"]:
            return DictObject3d(self._item).visibleCmd(False)
        return None


class DictContextOpsHandler(vesk.ContextOpsHandler):
    def contextOps(self, item):
        return DictContextOps(item) if isinstance(item, DictItem) else None


_CAMERA_DEFAULTS = {
    "horizontalAperture": 36.0, "verticalAperture": 24.0, "horizontalApertureOffset": 0.0,
    "verticalApertureOffset": 0.0, "fStop": 5.6, "focalLength": 35.0, "focusDistance": 5.0,
    "nearClipPlane": 0.1, "farClipPlane": 10000.0,
}


class DictCamera(vesk.Camera, _Interface):
    """Each parameter's reader and setter share a name: one method with *args."""

    def __init__(self, item: DictItem):
        vesk.Camera.__init__(self)
        self._init(item)

    def path(self):
        return self._item.path()

    def sceneItem(self):
        return self._item

    def _cmd(self, name, value):
        self._live("edit the camera")
        cam, path = self._node.camera, self._item.path()
        before = cam.get(name, _CAMERA_DEFAULTS.get(name))

        def put(v):
            cam[name] = v
            vesk.Camera.notify(path)

        return FnCommand(lambda: put(value), lambda: put(before), self._checker("edit the camera"))

    def _param(self, name, args):
        if args:
            return getattr(vesk.Camera, name)(self, *args)
        self._live()
        return self._node.camera.get(name, _CAMERA_DEFAULTS[name])

    def projectionCmd(self, projection):
        return self._cmd("projection", projection)

    def projection(self, *args):
        if args:
            return vesk.Camera.projection(self, *args)
        self._live()
        return self._node.camera.get("projection", vesk.Camera.Perspective)


def _cameraParameter(name):
    setattr(DictCamera, name + "Cmd", lambda self, value: self._cmd(name, value))
    setattr(DictCamera, name, lambda self, *args: self._param(name, args))


for _name in _CAMERA_DEFAULTS:
    _cameraParameter(_name)


class DictCameraHandler(vesk.CameraHandler):
    def camera(self, item):
        if isinstance(item, DictItem) and item.node.type == "Camera":
            return DictCamera(item)
        return None


class DictUIInfoHandler(vesk.UIInfoHandler):
    def __init__(self, runtime: "DictRuntime"):
        super().__init__()
        self._runtime = runtime

    def treeViewCellInfo(self, item, info):
        info.text = item.nodeName() + " (" + item.nodeType() + ")"
        return True

    def treeViewTooltip(self, item):
        return "a node of " + self._runtime.name

    def getLongRunTimeLabel(self):
        return "Dictionary runtime " + self._runtime.name


class DictPathMappingHandler(vesk.PathMappingHandler):
    def toHost(self, runTimePath):
        return runTimePath

    def fromHost(self, hostPath):
        return hostPath


class DictRuntime:
    """A runtime over nested dicts; registered until close().

    `gateway`, when given, is the path of the item of another runtime under
    which this scene hangs: its paths are then gateway + one segment.
    """

    def __init__(self, name: str, separator: str, tree: dict,
                 gateway: Optional[vesk.Path] = None):
        self.name = name
        self.separator = separator
        self.root = Node("", {"children": tree})
        self.gateway = gateway if gateway is not None else vesk.Path()
        handlers = vesk.RunTimeMgr.Handlers(
            hierarchyHandler=DictHierarchyHandler(self),
            transform3dHandler=DictTransform3dHandler(),
            sceneItemOpsHandler=DictSceneItemOpsHandler(),
            attributesHandler=DictAttributesHandler(),
            object3dHandler=DictObject3dHandler(),
            contextOpsHandler=DictContextOpsHandler(),
            uiInfoHandler=DictUIInfoHandler(self),
            cameraHandler=DictCameraHandler(),
            pathMappingHandler=DictPathMappingHandler(),
        )
        self.id = vesk.RunTimeMgr.instance().register_(name, handlers)
        vesk.PathString.registerPathComponentSeparator(self.id, separator)
        self.closed = False

    def close(self) -> None:
        """Unregisters the runtime: its nodes are gone for every interface kept."""
        vesk.PathString.unregisterPathComponentSeparator(self.id, self.separator)
        vesk.RunTimeMgr.instance().unregister(self.id)
        self.closed = True

    def load(self, tree: dict) -> None:
        """Replaces the scene by `tree`: the nodes of the old one are gone."""
        gone = self.rootItems()
        self.root = Node("", {"children": tree})
        for item in gone:
            self.notifyScene(vesk.ObjectPostDelete(item))
        for item in self.rootItems():
            self.notifyScene(vesk.ObjectAdd(item))

    def clear(self) -> None:
        """Empties the scene: every node is gone."""
        self.load({})

    # --- liveness --------------------------------------------------------------
    def isLive(self, node: Node) -> bool:
        """Whether `node` is in the scene: attached up to the current root of
        an open runtime."""
        while node.parent is not None:
            if node.parent.children.get(node.name) is not node:
                return False
            node = node.parent
        return node is self.root and not self.closed

    def checkLive(self, node: Node, action: str) -> None:
        """Raises ValueError unless `node` is live, as the reference runtime does."""
        if not self.isLive(node):
            raise ValueError("Cannot %s %s: it was deleted." % (action, node.name))

    # --- paths and nodes -----------------------------------------------------
    def pathOf(self, node: Node) -> vesk.Path:
        segment = vesk.PathSegment(vesk.PathComponent.toComponents(node.names()), self.id,
                                   self.separator)
        return self.gateway + segment if not self.gateway.empty() else vesk.Path(segment)

    def nodeAt(self, path: vesk.Path) -> Optional[Node]:
        segments = path.getSegments()
        if not segments or segments[-1].runTimeId() != self.id:
            return None
        if vesk.Path(segments[:-1]) != self.gateway:
            return None
        node = self.root
        for component in segments[-1]:
            child = node.children.get(component.string())
            if child is None:
                return None
            node = child
        return node

    def itemOf(self, node: Node) -> DictItem:
        return DictItem(self, self.pathOf(node), node)

    def rootItems(self) -> List[DictItem]:
        return [self.itemOf(n) for n in self.root.children.values()]

    @staticmethod
    def notifyScene(notification: vesk.Notification) -> None:
        try:
            scene = vesk.Scene.instance()
        except RuntimeError:
            return  # no scene installed: nobody to tell
        scene.notify(notification)
