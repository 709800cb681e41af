// SPDX-License-Identifier: Apache-2.0
// count, tree, runtimes, info, attrs, matrix, bbox, map: the commands that
// only look.
#include "shellState.h"

#include <list>
#include <utility>

namespace VeskShell {

void ShellState::cmdCount(const Args&) {
    std::size_t n = 0;
    walk(roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; });
    fOut << n << " items\n";
}

void ShellState::cmdTree(const Args& a) {
    SceneItemList from = roots();
    int maxDepth = -1;
    if (a.size() > 1) from = {item(a[0], a[1])};
    if (a.size() > 2 && (!toInt(a[2], maxDepth) || maxDepth < 0))
        throw CommandError{a[0], a[2], "the depth is a number >= 0"};
    const std::size_t maxLines = 200;
    std::size_t lines = 0, skipped = 0;
    walk(
        from,
        [&](const SceneItem::Ptr& it, int depth) {
            if (lines == maxLines) return ++skipped, true;
            ++lines;
            std::string line(2 * static_cast<std::size_t>(depth), ' ');
            line += it->nodeName();
            if (const auto ui = UIInfoHandler::uiInfoHandler(it->runTimeId())) {
                const Icon icon = ui->treeViewIcon(it);
                if (!icon.text1.empty())
                    line += " (" + icon.text1 + (icon.text2.empty() ? "" : " " + icon.text2) + ")";
                CellInfo cell("", 0, false, false, false, Color3f(), Color3f());
                if (ui->treeViewCellInfo(it, cell) && cell.flag1) line += " [hidden]";
            }
            if (fSelection->contains(it->path())) line += " *";
            fOut << line << "\n";
            return true;
        },
        maxDepth);
    if (skipped) fOut << "... " << skipped << " more items\n";
}

void ShellState::cmdRuntimes(const Args&) {
    std::list<Rtid> ids = RunTimeMgr::instance().getIds();
    ids.sort();
    for (Rtid id : ids) {
        const auto ui = UIInfoHandler::uiInfoHandler(id);
        fOut << id << " " << RunTimeMgr::instance().getName(id) << ": "
             << (ui ? ui->getLongRunTimeLabel() : std::string("(no label)")) << "\n";
    }
}

void ShellState::cmdInfo(const Args& a) {
    const SceneItemList items = a.size() > 1 ? SceneItemList{item(a[0], a[1])} : selected(a[0]);
    for (const auto& it : items) {
        fOut << itemText(it) << ": " << it->nodeType();
        const auto lineage = it->ancestorNodeTypes();
        if (lineage.size() > 1) {
            fOut << " (";
            for (std::size_t i = 0; i < lineage.size(); ++i)
                fOut << (i ? ", " : "") << lineage[i];
            fOut << ")";
        }
        if (const auto o = Object3d::object3d(it))
            fOut << (o->visibility() ? ", visible" : ", hidden");
        fOut << "\n";
        if (const auto t = Transform3d::transform3d(it)) {
            fOut << "  translate " << vec(t->translation()) << "  rotate " << vec(t->rotation())
                 << "  scale " << vec(t->scale()) << "\n";
            const Vector3d zero(0, 0, 0);
            const std::pair<const char*, Vector3d> more[] = {
                {"rotate pivot", t->rotatePivot()},
                {"rotate pivot translation", t->rotatePivotTranslation()},
                {"scale pivot", t->scalePivot()},
                {"scale pivot translation", t->scalePivotTranslation()},
                {"shear", t->shear()}};
            for (const auto& [name, v] : more)
                if (v != zero) fOut << "  " << name << " " << vec(v) << "\n";
        }
        if (const auto c = Camera::camera(it))
            fOut << "  camera focalLength " << num(c->focalLength()) << ", near "
                 << num(c->nearClipPlane()) << ", far " << num(c->farClipPlane()) << ", "
                 << (c->projection() == Camera::Orthographic ? "orthographic" : "perspective")
                 << "\n";
        // Metadata keys are the runtime's to list; the values come through the library.
        const VeskRef::SceneModel::Node* node = nullptr;
        if (const auto rt = runtimeOf(it)) {
            const VeskRef::NodeId id = rt->nodeAt(it->path());
            if (id != VeskRef::kNoNode) node = &rt->scene().node(id);
        }
        if (const auto attrs = Attributes::attributes(it)) {
            const auto names = attrs->attributeNames();
            if (!names.empty()) fOut << "  attributes:\n";
            for (const auto& name : names) {
                const auto attr = attrs->attribute(name);
                fOut << "    " << name << " " << attr->type() << " = " << attr->string();
                if (!attr->documentation().empty()) fOut << "  \"" << attr->documentation() << "\"";
                fOut << "\n";
                if (!node) continue;
                for (const auto& at : node->attrs)
                    if (at.name == name)
                        for (const auto& [key, meta] : at.metadata)
                            fOut << "      " << key << " = "
                                 << attr->getMetadata(key).get<std::string>()
                                 << (meta.type.empty() ? "" : " (" + meta.type + ")") << "\n";
            }
        }
        if (const auto o = Object3d::object3d(it)) {
            const BBox3d b = o->boundingBox();
            fOut << "  bounding box " << vec(b.min) << " to " << vec(b.max) << "\n";
        }
        if (const auto t = Transform3d::transform3d(it)) {
            const Matrix4d m = t->inclusiveMatrix();
            fOut << "  world matrix:\n";
            for (const auto& row : m.matrix)
                fOut << "    " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                     << num(row[3]) << "\n";
        }
    }
}

void ShellState::cmdAttrs(const Args& a) {
    for (const auto& it : selected(a[0])) {
        fOut << itemText(it) << ":\n";
        const auto attrs = Attributes::attributes(it);
        if (!attrs) continue;
        for (const auto& name : attrs->attributeNames()) {
            const auto attr = attrs->attribute(name);
            fOut << "  " << name << " " << attr->type() << " = " << attr->string();
            if (!attr->documentation().empty()) fOut << "  \"" << attr->documentation() << "\"";
            fOut << "\n";
        }
    }
}

void ShellState::cmdMatrix(const Args& a) {
    const SceneItemList items = a.size() > 1 ? SceneItemList{item(a[0], a[1])} : selected(a[0]);
    for (const auto& it : items) {
        const auto t = Transform3d::transform3d(it);
        if (!t) throw CommandError{a[0], itemText(it), "the item has no transform"};
        const Matrix4d m = t->inclusiveMatrix();
        fOut << itemText(it) << " world matrix:\n";
        for (const auto& row : m.matrix)
            fOut << "  " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                 << num(row[3]) << "\n";
    }
}

void ShellState::cmdBBox(const Args& a) {
    for (const auto& it : selected(a[0])) {
        const auto o = Object3d::object3d(it);
        if (!o) throw CommandError{a[0], itemText(it), "the item is no 3D object"};
        const BBox3d b = o->boundingBox();
        fOut << itemText(it) << " box " << vec(b.min) << " to " << vec(b.max) << "\n";
    }
}

void ShellState::cmdMap(const Args& a) {
    const auto it = item(a[0], a[1]);
    const auto m = PathMappingHandler::pathMappingHandler(it);
    if (!m) throw CommandError{a[0], a[1], "the runtime maps no paths"};
    const Path host = m->toHost(it->path());
    fOut << pathText(it->path()) << " -> host " << pathText(host) << " -> "
         << pathText(m->fromHost(host)) << "\n";
}

} // namespace VeskShell
