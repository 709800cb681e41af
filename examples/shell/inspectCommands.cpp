// SPDX-License-Identifier: Apache-2.0
// count, tree, runtimes, info, attrs, matrix, bbox, map: the commands that
// only look.
#include "shellState.h"

#include <list>
#include <utility>

namespace VeskShell {

// Counts by walking from the roots with a visitor that only bumps `n`. The comma operator drops
// the new count, so the visitor returns true for every item, however large `n` gets.
void ShellState::cmdCount(const Args&) {
    std::size_t n = 0;
    walk(roots(), [&](const SceneItem::Ptr&, int) { return ++n, true; });
    fOut << n << " items\n";
}

void ShellState::cmdTree(const Args& args) {
    // The options are taken out of a copy, because `args` is const and what is left must sit at
    // fixed places: a[1] is the path, a[2] the depth. After `tree --json X 2` the copy is `tree X
    // 2`.
    Args a = args;
    const bool json = takeOption(a, "--json");
    // A person reads the first 200 lines; a program gets them all.
    const bool all = takeOption(a, "--all") || json || !terminal();
    if (a.size() > 3)
        throw CommandError{a[0], a[3], "unexpected argument; usage: " + findCommand(a[0])->usage};
    SceneItemList from = roots();
    // -1 stands for no depth given and is handed to `walk` as it is. A typed negative number is
    // refused below, so a user cannot pass the marker by hand.
    int maxDepth = -1;
    if (a.size() > 1) from = {item(a[0], a[1])};
    if (a.size() > 2 && (!toInt(a[2], maxDepth) || maxDepth < 0))
        throw CommandError{a[0], a[2], "the depth is a number >= 0"};
    const std::size_t maxLines = 200;
    std::size_t lines = 0, skipped = 0;
    std::string text = json ? "{\"items\":[" : "";
    walk(
        from,
        [&](const SceneItem::Ptr& it, int depth) {
            // Past the limit the walk goes on, but only to count: with 250 items, 200 lines are
            // printed and `skipped` ends at 50. `lines` stops growing at the limit, so the test
            // holds for every later item. JSON never gets here, since it sets `all`.
            if (!all && lines == maxLines) return ++skipped, true;
            std::string kind;
            bool hidden = false;
            // A runtime may have no UI handler. Its items are still listed, with an empty kind and
            // not marked hidden.
            if (const auto ui = UIInfoHandler::uiInfoHandler(it->runTimeId())) {
                const Icon icon = ui->treeViewIcon(it);
                if (!icon.text1.empty())
                    kind = icon.text1 + (icon.text2.empty() ? "" : " " + icon.text2);
                CellInfo cell("", 0, false, false, false, Color3f(), Color3f());
                // The call has to come before `flag1` is read, since it is what may set it; `&&`
                // guarantees that order. If the call returns false the item counts as not hidden,
                // whatever the cell holds.
                hidden = ui->treeViewCellInfo(it, cell) && cell.flag1;
            }
            const bool isSelected = fSelection->contains(it->path());
            if (json) {
                // `lines` doubles as the comma test: it is 0 only for the first item, so that one
                // opens with a bare brace and the later ones with a comma before it.
                text += (lines ? ",{" : "{");
                text += "\"path\":" + jsonString(PathString::string(it->path())) +
                        ",\"name\":" + jsonString(it->nodeName()) +
                        ",\"depth\":" + std::to_string(depth) +
                        ",\"type\":" + jsonString(it->nodeType()) +
                        ",\"kind\":" + jsonString(kind) +
                        ",\"hidden\":" + (hidden ? "true" : "false") +
                        ",\"selected\":" + (isSelected ? "true" : "false") + "}";
                ++lines;
                return true;
            }
            ++lines;
            // Two spaces for each level: an item at depth 3 is indented by 6, one at depth 0 not
            // at all.
            std::string line(2 * static_cast<std::size_t>(depth), ' ');
            line += printable(it->nodeName());
            if (!kind.empty()) line += " (" + printable(kind) + ")";
            if (hidden) line += " [hidden]";
            if (isSelected) line += " *";
            fOut << line << "\n";
            return true;
        },
        maxDepth);
    // The JSON is gathered in `text` and written once, after the walk. An exception on the way
    // therefore leaves no half document on the output.
    if (json) fOut << text << "]}\n";
    if (skipped) fOut << "... " << skipped << " more items (tree --all lists them)\n";
}

void ShellState::cmdRuntimes(const Args&) {
    std::list<Rtid> ids = RunTimeMgr::instance().getIds();
    // Sorted so that the listing runs by ascending id, whatever order the manager returns.
    // `std::list` needs its own `sort`; `std::sort` wants random access iterators.
    ids.sort();
    for (Rtid id : ids) {
        const auto ui = UIInfoHandler::uiInfoHandler(id);
        fOut << id << " " << RunTimeMgr::instance().getName(id) << ": "
             << (ui ? ui->getLongRunTimeLabel() : std::string("(no label)")) << "\n";
    }
}

namespace {

// One attribute as plain text, so that the JSON and the text output work from the same data.
// `attributeTexts` fills both this struct and `Meta` by position: reordering the members, all
// strings but the last, would swap values without a compile error.
struct AttributeText {
    std::string name, type, value, doc;
    struct Meta {
        std::string key, value, type;
    };
    std::vector<Meta> metadata;
};

std::string attributesJson(const std::vector<AttributeText>& attrs) {
    std::string out = "[";
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        const auto& at = attrs[i];
        out += (i ? ",{" : "{");
        out += "\"name\":" + jsonString(at.name) + ",\"type\":" + jsonString(at.type) +
               ",\"value\":" + jsonString(at.value) + ",\"documentation\":" + jsonString(at.doc) +
               ",\"metadata\":{";
        // Metadata becomes one JSON object with the metadata keys as its member names. Its `type`
        // is not written here; only the text form of `info` shows it.
        for (std::size_t k = 0; k < at.metadata.size(); ++k)
            out += (k ? "," : "") + jsonString(at.metadata[k].key) + ":" +
                   jsonString(at.metadata[k].value);
        out += "}}";
    }
    // An empty list gives `[]`, so callers can append the result after a key without a test of
    // their own.
    return out + "]";
}

// The attributes of an item as text: names, types, values and documentation
// through the library; the metadata keys are the reference runtime's to list.
std::vector<AttributeText> attributeTexts(const SceneItem::Ptr& it,
                                          const VeskRef::SceneModel::Node* node) {
    // An item without an attributes interface gives an empty list, not an error; the callers then
    // print no attributes for it.
    std::vector<AttributeText> out;
    const auto attrs = Attributes::attributes(it);
    if (!attrs) return out;
    for (const auto& name : attrs->attributeNames()) {
        const auto attr = attrs->attribute(name);
        AttributeText t{name, attr->type(), attr->string(), attr->documentation(), {}};
        // `node` may be null, for an item with no reference scene node or a caller that shows no
        // metadata; the list then stays empty. Otherwise the node is searched by attribute name
        // for the keys and their types, while each value is read through the library's attribute.
        if (node)
            for (const auto& at : node->attrs)
                if (at.name == name)
                    for (const auto& [key, meta] : at.metadata)
                        t.metadata.push_back(
                            {key, attr->getMetadata(key).get<std::string>(), meta.type});
        out.push_back(std::move(t));
    }
    return out;
}

} // namespace

void ShellState::cmdInfo(const Args& args) {
    Args a = args;
    const bool json = takeOption(a, "--json");
    if (a.size() > 2)
        throw CommandError{a[0], a[2], "unexpected argument; usage: " + findCommand(a[0])->usage};
    // A path on the line wins over the selection, which is neither used nor changed then.
    const SceneItemList items = a.size() > 1 ? SceneItemList{item(a[0], a[1])} : selected(a[0]);
    std::string text = "{\"items\":[";
    bool firstItem = true;
    for (const auto& it : items) {
        // Stays null when the item has no reference runtime or its path names no node there. It
        // points into the scene's own storage, so nothing may edit the scene while it is in use.
        const VeskRef::SceneModel::Node* node = nullptr;
        if (const auto rt = runtimeOf(it)) {
            const VeskRef::NodeId id = rt->nodeAt(it->path());
            if (id != VeskRef::kNoNode) node = &rt->scene().node(id);
        }
        const auto lineage = it->ancestorNodeTypes();
        // Each of these three interfaces may be null. Both output forms test them and leave out
        // the part that is missing, so `info` works on an item with no transform, camera or 3D
        // object.
        const auto o = Object3d::object3d(it);
        const auto t = Transform3d::transform3d(it);
        const auto c = Camera::camera(it);
        const std::vector<AttributeText> attrs = attributeTexts(it, node);
        const Vector3d zero(0, 0, 0);
        // The less common transform parts, gathered once for both forms. Left empty without a
        // transform, so the loops over it do nothing.
        std::vector<std::pair<const char*, Vector3d>> more;
        if (t)
            more = {{"rotate pivot", t->rotatePivot()},
                    {"rotate pivot translation", t->rotatePivotTranslation()},
                    {"scale pivot", t->scalePivot()},
                    {"scale pivot translation", t->scalePivotTranslation()},
                    {"shear", t->shear()}};
        // Also reads "perspective" when there is no camera, which does no harm: it is printed only
        // where `c` is set.
        const char* projection =
            c && c->projection() == Camera::Orthographic ? "orthographic" : "perspective";
        if (json) {
            text += firstItem ? "{" : ",{";
            firstItem = false;
            text += "\"path\":" + jsonString(PathString::string(it->path())) +
                    ",\"type\":" + jsonString(it->nodeType()) + ",\"ancestorTypes\":[";
            for (std::size_t i = 0; i < lineage.size(); ++i)
                text += (i ? "," : "") + jsonString(lineage[i]);
            text += "]";
            if (o) text += std::string(",\"visible\":") + (o->visibility() ? "true" : "false");
            if (t) {
                text += ",\"transform\":{\"translate\":" + jsonVec(t->translation()) +
                        ",\"rotate\":" + jsonVec(t->rotation()) +
                        ",\"scale\":" + jsonVec(t->scale());
                // Paired with `more` by index, so both lists must keep the same order and length.
                // An entry added to `more` alone would read past the end of this array.
                const char* keys[] = {"rotatePivot", "rotatePivotTranslation", "scalePivot",
                                      "scalePivotTranslation", "shear"};
                for (std::size_t i = 0; i < more.size(); ++i)
                    text += std::string(",\"") + keys[i] + "\":" + jsonVec(more[i].second);
                text += "}";
            }
            if (c)
                text += ",\"camera\":{\"focalLength\":" + jsonNumber(c->focalLength()) +
                        ",\"nearClipPlane\":" + jsonNumber(c->nearClipPlane()) +
                        ",\"farClipPlane\":" + jsonNumber(c->farClipPlane()) +
                        ",\"projection\":\"" + projection + "\"}";
            text += ",\"attributes\":" + attributesJson(attrs);
            if (o) {
                // A box at the origin is a runtime's "no geometry".
                const BBox3d b = o->boundingBox();
                text += b == BBox3d() ? std::string(",\"boundingBox\":null")
                                      : ",\"boundingBox\":{\"min\":" + jsonVec(b.min) +
                                            ",\"max\":" + jsonVec(b.max) + "}";
            }
            if (t) text += ",\"worldMatrix\":" + jsonMatrix(t->inclusiveMatrix());
            text += "}";
            continue;
        }
        fOut << itemText(it) << ": " << printable(it->nodeType());
        // The text form shows the lineage only from two types up, while the JSON form writes the
        // array whatever its length.
        if (lineage.size() > 1) {
            fOut << " (";
            for (std::size_t i = 0; i < lineage.size(); ++i)
                fOut << (i ? ", " : "") << printable(lineage[i]);
            fOut << ")";
        }
        if (o) fOut << (o->visibility() ? ", visible" : ", hidden");
        fOut << "\n";
        if (t) {
            fOut << "  translate " << vec(t->translation()) << "  rotate " << vec(t->rotation())
                 << "  scale " << vec(t->scale()) << "\n";
            // Parts that are exactly zero are left out to keep the text short. JSON writes all of
            // them, so a program finds the same keys for each transform.
            for (const auto& [name, v] : more)
                if (v != zero) fOut << "  " << name << " " << vec(v) << "\n";
        }
        if (c)
            fOut << "  camera focalLength " << num(c->focalLength()) << ", near "
                 << num(c->nearClipPlane()) << ", far " << num(c->farClipPlane()) << ", "
                 << projection << "\n";
        if (!attrs.empty()) fOut << "  attributes:\n";
        for (const auto& at : attrs) {
            fOut << "    " << printable(at.name) << " " << printable(at.type) << " = "
                 << printable(at.value);
            if (!at.doc.empty()) fOut << "  \"" << printable(at.doc) << "\"";
            fOut << "\n";
            for (const auto& m : at.metadata)
                fOut << "      " << printable(m.key) << " = " << printable(m.value)
                     << (m.type.empty() ? "" : " (" + printable(m.type) + ")") << "\n";
        }
        if (o) {
            const BBox3d b = o->boundingBox();
            if (b == BBox3d())
                fOut << "  no geometry\n";
            else
                fOut << "  bounding box " << vec(b.min) << " to " << vec(b.max) << "\n";
        }
        if (t) {
            const Matrix4d m = t->inclusiveMatrix();
            fOut << "  world matrix:\n";
            for (const auto& row : m.matrix)
                fOut << "    " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                     << num(row[3]) << "\n";
        }
    }
    if (json) fOut << text << "]}\n";
}

void ShellState::cmdAttrs(const Args& args) {
    Args a = args;
    const bool json = takeOption(a, "--json");
    // Unlike `info` and `matrix`, this command takes no path: it works on the selection alone, and
    // a path is refused as an extra argument.
    if (a.size() > 1)
        throw CommandError{a[0], a[1], "unexpected argument; usage: " + findCommand(a[0])->usage};
    std::string text = "{\"items\":[";
    bool firstItem = true;
    for (const auto& it : selected(a[0])) {
        const VeskRef::SceneModel::Node* node = nullptr;
        // Only the JSON form prints metadata, so the node is looked up for it alone; in text the
        // null `node` makes `attributeTexts` skip that search.
        if (json)
            if (const auto rt = runtimeOf(it)) {
                const VeskRef::NodeId id = rt->nodeAt(it->path());
                if (id != VeskRef::kNoNode) node = &rt->scene().node(id);
            }
        const std::vector<AttributeText> attrs = attributeTexts(it, node);
        if (json) {
            text += (firstItem ? "{" : ",{");
            firstItem = false;
            text += "\"path\":" + jsonString(PathString::string(it->path())) +
                    ",\"attributes\":" + attributesJson(attrs) + "}";
            continue;
        }
        fOut << itemText(it) << ":\n";
        for (const auto& at : attrs) {
            fOut << "  " << printable(at.name) << " " << printable(at.type) << " = "
                 << printable(at.value);
            if (!at.doc.empty()) fOut << "  \"" << printable(at.doc) << "\"";
            fOut << "\n";
        }
    }
    if (json) fOut << text << "]}\n";
}

void ShellState::cmdMatrix(const Args& args) {
    Args a = args;
    const bool json = takeOption(a, "--json");
    if (a.size() > 2)
        throw CommandError{a[0], a[2], "unexpected argument; usage: " + findCommand(a[0])->usage};
    const SceneItemList items = a.size() > 1 ? SceneItemList{item(a[0], a[1])} : selected(a[0]);
    std::string text = "{\"items\":[";
    bool firstItem = true;
    for (const auto& it : items) {
        const auto t = Transform3d::transform3d(it);
        // One item without a transform ends the whole command, where `info` would just leave the
        // part out. In JSON nothing has been printed by then; in text the matrices of earlier
        // items are already out.
        if (!t) throw CommandError{a[0], itemText(it), "the item has no transform"};
        const Matrix4d m = t->inclusiveMatrix();
        if (json) {
            text += (firstItem ? "{" : ",{");
            firstItem = false;
            text += "\"path\":" + jsonString(PathString::string(it->path())) +
                    ",\"worldMatrix\":" + jsonMatrix(m) + "}";
            continue;
        }
        fOut << itemText(it) << " world matrix:\n";
        for (const auto& row : m.matrix)
            fOut << "  " << num(row[0]) << " " << num(row[1]) << " " << num(row[2]) << " "
                 << num(row[3]) << "\n";
    }
    if (json) fOut << text << "]}\n";
}

void ShellState::cmdBBox(const Args& a) {
    for (const auto& it : selected(a[0])) {
        const auto o = Object3d::object3d(it);
        // As in `cmdMatrix`, the first unsuitable item stops the command, after the lines of the
        // items before it have been written.
        if (!o) throw CommandError{a[0], itemText(it), "the item is no 3D object"};
        const BBox3d b = o->boundingBox();
        if (b == BBox3d())
            fOut << itemText(it) << " has no geometry\n";
        else
            fOut << itemText(it) << " box " << vec(b.min) << " to " << vec(b.max) << "\n";
    }
}

// Reads a[1] without a size check, so the caller must have made sure that a path was given.
void ShellState::cmdMap(const Args& a) {
    const auto it = item(a[0], a[1]);
    const auto m = PathMappingHandler::pathMappingHandler(it);
    if (!m) throw CommandError{a[0], a[1], "the runtime maps no paths"};
    // The path is mapped to the host and the result back again. Printing all three lets a reader
    // see whether the round trip ends at the path it began with.
    const Path host = m->toHost(it->path());
    fOut << pathText(it->path()) << " -> host " << pathText(host) << " -> "
         << pathText(m->fromHost(host)) << "\n";
}

} // namespace VeskShell
