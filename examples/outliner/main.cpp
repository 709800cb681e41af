// SPDX-License-Identifier: Apache-2.0
// vesk-outliner: a desktop host over the Vesk library and its Qt component.
//
//     vesk-outliner [scene.vsc | model.gltf | model.glb]
//     vesk-outliner --screenshot out.png [--demo] [--select <path>] scene.vsc
//     vesk-outliner --help | --version
//
// Opens a scene in the reference runtime's text form (or a glTF file where
// the glTF runtime is built in) with the outliner, attribute editor,
// transform panel, undo history and notification log. --screenshot draws
// the window offscreen (QT_QPA_PLATFORM=offscreen works), saves it as PNG
// and exits.
#include "outlinerWindow.h"

#include <vesk/globalSelection.h>
#include <vesk/observableSelection.h>
#include <vesk/scene.h>
#include <vesk/versionInfo.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <string>

namespace {

QString versionLine() {
    using Vesk_v3::VersionInfo;
    return QString("vesk-outliner: vesk version %1.%2.%3 (%4, build %5, commit %6, branch %7)")
        .arg(VersionInfo::getMajorVersion())
        .arg(VersionInfo::getMinorVersion())
        .arg(VersionInfo::getPatchLevel())
        .arg(VersionInfo::getBuildDate())
        .arg(VersionInfo::getBuildNumber())
        .arg(QString(VersionInfo::getGitCommit()).left(7))
        .arg(VersionInfo::getGitBranch());
}

} // namespace

int main(int argc, char** argv) {
    QCommandLineParser args;
    args.setApplicationDescription(
        "A Vesk desktop host: outliner, attributes, transform, history.");
    QCommandLineOption help({"h", "help"}, "Print this help and exit.");
    QCommandLineOption version("version", "Print the version of the library and exit.");
    QCommandLineOption shot("screenshot", "Save a picture of the window as <png> and exit.", "png");
    QCommandLineOption select("select", "Select and show <path> (a path string).", "path");
    QCommandLineOption demo("demo", "Make a few edits after opening, as a user would.");
    args.addOption(help);
    args.addOption(version);
    args.addOption(shot);
    args.addOption(demo);
    args.addOption(select);
    args.addPositionalArgument("scene", "A scene file (.vsc, or .gltf/.glb) to open.");
    // Read before the application is made, so --help and --version work
    // without a display.
    QStringList words;
    for (int i = 0; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    if (!args.parse(words)) {
        std::fprintf(stderr, "vesk-outliner: %s\n", qPrintable(args.errorText()));
        return 2;
    }
    if (args.isSet(help)) {
        std::fputs(qPrintable(args.helpText().replace(words.front(), "vesk-outliner")), stdout);
        return 0;
    }
    if (args.isSet(version)) {
        std::printf("%s\n", qPrintable(versionLine()));
        return 0;
    }
    if (args.positionalArguments().size() > 1) {
        std::fprintf(stderr, "vesk-outliner: one scene file at a time\n");
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("vesk-outliner");
    QApplication::setOrganizationName("vesk");
    Vesk_v3::Scene::initializeInstance(std::make_shared<Vesk_v3::Scene>());
    Vesk_v3::GlobalSelection::initializeInstance(std::make_shared<Vesk_v3::ObservableSelection>());
    int rc = 0;
    {
        OutlinerWindow window;
        const QStringList files = args.positionalArguments();
        if (!files.isEmpty() && !window.open(files.front(), args.isSet(shot))) rc = 1;
        if (rc == 0 && args.isSet(demo)) window.runDemo();
        window.show();
        if (args.isSet(select)) window.showPath(args.value(select));
        if (args.isSet(shot)) {
            if (rc == 0) {
                QApplication::processEvents();
                const QPixmap picture = window.grab();
                if (!picture.save(args.value(shot), "PNG")) {
                    std::fprintf(stderr, "vesk-outliner: cannot write %s\n",
                                 qPrintable(args.value(shot)));
                    rc = 1;
                }
            }
        } else if (rc == 0 || files.isEmpty()) {
            rc = app.exec();
        }
    }
    Vesk_v3::GlobalSelection::initializeInstance(nullptr);
    Vesk_v3::Scene::initializeInstance(nullptr);
    return rc;
}
