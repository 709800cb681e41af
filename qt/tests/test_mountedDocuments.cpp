// SPDX-License-Identifier: Apache-2.0
// The scene model over a glTF document opened and closed below a reference
// gateway: each open and close reaches the model, which then equals a fresh one.
#include "qtFixture.h"

#include <vesk/contextOps.h>
#include <vesk/gltf/runtime.h>
#include <vesk/mount.h>
#include <vesk/sceneItemOps.h>
#include <vesk/transform3d.h>
#include <vesk/undoableCommand.h>

#include <cmath>
#include <functional>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace QtTestSupport;

namespace {

// Node 0, m, is a root with child k (index 2), and n is a second root, so a mounted copy adds two
// rows, the first with one row below it. The 2 in y on m is all a matrix would hold if it stopped
// at the document's own root.
const char* const kDocument = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"m","translation":[0,2,0],"children":[2]},{"name":"n"},{"name":"k"}]})";

} // namespace

class TestMountedDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aDocumentOpenedAndClosedBelowAGatewayReachesTheModel();
    void aDocumentFollowsItsGatewayThroughRenamesAndMoves();
};

void TestMountedDocuments::aDocumentOpenedAndClosedBelowAGatewayReachesTheModel() {
    Env env;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("doc.gltf"));
    {
        // The block ends before the document is opened by path, so the destructor of f flushes and
        // closes the file first; without it the text could still sit in the write buffer.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kDocument);
    }
    VeskQt::SceneModel model(env.roots());
    fetchAll(model);
    // A gateway with children of its own, and one without (a leaf row).
    for (const char* gateway : {"|world|grp", "|world|box"}) {
        const QString name = QString::fromLatin1(gateway);
        // Opening again at the same gateway needs the close before it to have left no rows or
        // mount behind, which a single cycle would not show.
        for (int cycle = 0; cycle < 3; ++cycle) {
            auto doc =
                VeskGltf::Runtime::open(file.toStdString(), "doc", '/', env.item(gateway)->path());
            QCOMPARE(diffWithFresh(model, env.roots()), QString());
            fetchAll(model);
            QCOMPARE(diffWithFresh(model, env.roots()), QString());
            doc.reset();
            QVERIFY2(diffWithFresh(model, env.roots()).isEmpty(),
                     qPrintable(name + ": " + diffWithFresh(model, env.roots())));
        }
    }
    // A document below a node of another: either may close first.
    for (const bool outerFirst : {true, false}) {
        auto outer = VeskGltf::Runtime::open(file.toStdString(), "outer", '/',
                                             env.item("|world|grp")->path());
        fetchAll(model);
        // The first root item of outer is the gateway of inner. With outerFirst true, outer goes
        // while inner is still mounted on a path inside it; with false, they close from the inside
        // out.
        auto inner = VeskGltf::Runtime::open(file.toStdString(), "inner", '/',
                                             outer->rootItems().front()->path());
        QCOMPARE(diffWithFresh(model, env.roots()), QString());
        fetchAll(model);
        QCOMPARE(diffWithFresh(model, env.roots()), QString());
        (outerFirst ? outer : inner).reset();
        QCOMPARE(diffWithFresh(model, env.roots()), QString());
        (outerFirst ? inner : outer).reset();
        QCOMPARE(diffWithFresh(model, env.roots()), QString());
    }
}

// A rename or move of the gateway, or of an ancestor, carries the document
// along: it stays listed below the gateway's new path, its world matrix still
// chains across the gateway, and undo and redo keep it so.
void TestMountedDocuments::aDocumentFollowsItsGatewayThroughRenamesAndMoves() {
    Env env;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("doc.gltf"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kDocument);
    }
    VeskQt::SceneModel model(env.roots());
    auto doc =
        VeskGltf::Runtime::open(file.toStdString(), "doc", '/', env.item("|world|grp")->path());
    fetchAll(model);
    // Finds the document through the scene: the gateway's path is looked up by runtime id, then
    // its children are searched for one of that runtime. Entry [3][1] is the y translation, as
    // offsets lie in the last row. Without a gateway or a listed child the result is NaN, which
    // equals no number, so the checks against 7 fail.
    const auto worldOfRoot = [&] {
        const Path gateway = Mount::gatewayOf(doc->id());
        if (gateway.empty()) return std::nan("");
        for (const auto& child : Hierarchy::hierarchy(Hierarchy::createItem(gateway))->children())
            if (child->runTimeId() == doc->id())
                return Transform3d::transform3d(child)->inclusiveMatrix().matrix[3][1];
        return std::nan("");
    };
    QCOMPARE(worldOfRoot(), 7.0);
    struct Edit {
        const char* what;
        std::function<std::shared_ptr<UndoableCommand>()> make;
        const char* gateway;
    };
    // The make functions look items up by the paths of the starting scene, so a command can be
    // built only once the edit before it is undone. Ungrouping |world lifts grp to the top level,
    // hence |grp.
    const std::vector<Edit> edits = {
        {"rename the gateway",
         [&] {
             return SceneItemOps::sceneItemOps(env.item("|world|grp"))
                 ->renameItemCmd(PathComponent("g2"))
                 .undoableCommand;
         },
         "|world|g2"},
        {"rename an ancestor",
         [&] {
             return SceneItemOps::sceneItemOps(env.item("|world"))
                 ->renameItemCmd(PathComponent("w2"))
                 .undoableCommand;
         },
         "|w2|grp"},
        {"reparent the gateway",
         [&] {
             return Hierarchy::hierarchy(env.item("|world|box"))
                 ->insertChildCmd(env.item("|world|grp"), nullptr);
         },
         "|world|box|grp"},
        {"group the gateway",
         [&] { return ContextOps::contextOps(env.item("|world|grp"))->doOpCmd({"Group"}); },
         "|world|group|grp"},
        {"ungroup the gateway's parent",
         [&] { return Hierarchy::hierarchy(env.item("|world"))->ungroupCmd(); }, "|grp"},
    };
    for (const Edit& e : edits) {
        const QString what = QString::fromLatin1(e.what);
        const auto cmd = e.make();
        QVERIFY2(cmd, qPrintable(what));
        // Steps 0, 1 and 2 execute, undo and redo. For the ancestor's rename the expected gateways
        // are |w2|grp, |world|grp and |w2|grp, while the world value stays 7 throughout.
        for (int step = 0; step < 3; ++step) {
            if (step == 1)
                cmd->undo();
            else if (step == 0)
                cmd->execute();
            else
                cmd->redo();
            const std::string expected = step == 1 ? "|world|grp" : e.gateway;
            QCOMPARE(QString::fromStdString(PathString::string(Mount::gatewayOf(doc->id()))),
                     QString::fromStdString(expected));
            QVERIFY2(worldOfRoot() == 7.0, qPrintable(what + QString::number(worldOfRoot())));
            QVERIFY2(diffWithFresh(model, env.roots()).isEmpty(),
                     qPrintable(what + ": " + diffWithFresh(model, env.roots())));
            fetchAll(model);
        }
        // Step 2 left the edit applied; this undo brings |world|grp back for the next one.
        cmd->undo();
    }
}

QTEST_MAIN(TestMountedDocuments)
#include "test_mountedDocuments.moc"
