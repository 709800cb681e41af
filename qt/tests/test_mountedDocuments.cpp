// SPDX-License-Identifier: Apache-2.0
// The scene model over a glTF document opened and closed below a reference
// gateway: each open and close reaches the model, which then equals a fresh one.
#include "qtFixture.h"

#include <vesk/gltf/runtime.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace QtTestSupport;

namespace {

const char* const kDocument = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"m","translation":[0,2,0],"children":[2]},{"name":"n"},{"name":"k"}]})";

} // namespace

class TestMountedDocuments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aDocumentOpenedAndClosedBelowAGatewayReachesTheModel();
};

void TestMountedDocuments::aDocumentOpenedAndClosedBelowAGatewayReachesTheModel() {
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
    fetchAll(model);
    // A gateway with children of its own, and one without (a leaf row).
    for (const char* gateway : {"|world|grp", "|world|box"}) {
        const QString name = QString::fromLatin1(gateway);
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

QTEST_MAIN(TestMountedDocuments)
#include "test_mountedDocuments.moc"
