// Writes a picture of every registered view (gallery/scene_*.cpp), each built
// on its own fixture data, so the look of pages and panes can be reviewed
// without driving the app to them:
//
//   vantrel_gallery --out DIR [--only NAME[,NAME...]] [--list] [--motion-at MS]
//
// Scenes of a motion (a page switch, the palette's reveal) are pictured MS
// milliseconds after the motion starts (90 unless given).
//
// scripts/screenshots.sh runs it under Xvfb with a throwaway home.

#include "galleryscene.h"

#include "support/webenginesandbox.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The scenes leave files whose names are not UTF-8 and folders without write
// permission; QDir::removeRecursively goes through QString names and gives up
// on both, so the fixtures are removed by their raw names.
int removeEntry(const char* path, const struct stat*, int kind, struct FTW*)
{
    return (kind == FTW_DP ? ::rmdir(path) : ::unlink(path)) == 0 ? 0 : -1;
}

bool removeTree(const QString& root)
{
    const QByteArray path = QFile::encodeName(root);
    // Folders first made writable, so that their entries can go.
    ::nftw(
        path.constData(),
        [](const char* entry, const struct stat*, int kind, struct FTW*) {
            if (kind == FTW_D)
                ::chmod(entry, 0700);
            return 0;
        },
        32, FTW_PHYS);
    return ::nftw(path.constData(), removeEntry, 32, FTW_DEPTH | FTW_PHYS) == 0;
}

constexpr int pollMs = 100;

bool shoot(const GalleryScene& scene, const QDir& out, const QDir& work, int motionAtMs)
{
    QTextStream err(stderr);
    QWidget* widget = scene.build ? scene.build(work) : nullptr;
    if (!widget) {
        err << "gallery: " << scene.name << ": nothing was built\n";
        return false;
    }
    if (scene.size.isValid())
        widget->resize(scene.size);
    widget->show();
    widget->raise();

    QElapsedTimer waited;
    waited.start();
    while (scene.ready && !scene.ready(widget) && waited.elapsed() < scene.readyTimeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (scene.ready && !scene.ready(widget))
        err << "gallery: " << scene.name << ": not ready after " << scene.readyTimeoutMs << " ms, taken as it is\n";
    const QByteArray reduceMotion = qgetenv("VANTREL_REDUCE_MOTION");
    if (scene.play) {
        qputenv("VANTREL_REDUCE_MOTION", "0");
        QVMotion::stopClockAt(motionAtMs);
        scene.play(widget);
    }
    {
        QEventLoop loop;
        QTimer::singleShot(scene.settleMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QString path = out.filePath(scene.name + QStringLiteral(".png"));
    QPixmap picture = widget->grab();
    if (QWidget* over = scene.over ? scene.over(widget) : nullptr; over && over != widget && over->isVisible()) {
        // A window of its own, drawn over the view where it stands; the
        // picture grows where it reaches past the view (a menu at an edge).
        const QRect view = widget->rect();
        const QRect window(over->mapToGlobal(QPoint()) - widget->mapToGlobal(QPoint()), over->size());
        const QRect whole = view.united(window);
        QPixmap both(whole.size() * picture.devicePixelRatio());
        both.setDevicePixelRatio(picture.devicePixelRatio());
        both.fill(Qt::black);
        QPainter painter(&both);
        painter.drawPixmap(view.topLeft() - whole.topLeft(), picture);
        painter.fillRect(view.translated(-whole.topLeft()), QColor(0, 0, 0, 90));
        painter.drawPixmap(window.topLeft() - whole.topLeft(), over->grab());
        painter.end();
        picture = both;
    }
    if (scene.play) {
        QVMotion::stopClockAt(std::nullopt);
        qputenv("VANTREL_REDUCE_MOTION", reduceMotion);
    }
    const bool ok = !picture.isNull() && picture.save(path, "PNG");
    if (!ok)
        err << "gallery: could not write " << path << '\n';
    widget->close();
    delete widget;
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);
    // Naming the scenes needs no display.
    if (std::any_of(argv + 1, argv + argc, [](const char* arg) { return qstrcmp(arg, "--list") == 0; })) {
        QCoreApplication core(argc, argv);
        QList<GalleryScene> scenes = GalleryRegistry::all();
        std::sort(scenes.begin(), scenes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        QTextStream out(stdout);
        for (const GalleryScene& scene : scenes)
            out << scene.name << '\n';
        return 0;
    }
    // The browser scenes start the web engine, which ends a root process unless told otherwise.
    WebEngineSandbox::configure(geteuid());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("kalvor"));
    QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
    QVPalette::install();

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption outOption(
        QStringLiteral("out"), QStringLiteral("Folder for the pictures."), QStringLiteral("dir"), QStringLiteral("."));
    const QCommandLineOption onlyOption(
        QStringLiteral("only"), QStringLiteral("Comma-separated scene names."), QStringLiteral("names"));
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Print the scene names and exit."));
    const QCommandLineOption motionOption(QStringLiteral("motion-at"),
        QStringLiteral("Milliseconds into a motion at which its scenes are pictured."), QStringLiteral("ms"),
        QStringLiteral("90"));
    parser.addOptions({ outOption, onlyOption, listOption, motionOption });
    parser.process(app);

    QList<GalleryScene> scenes = GalleryRegistry::all();
    std::sort(scenes.begin(), scenes.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);

    QDir outDir(parser.value(outOption));
    if (!outDir.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "gallery: cannot create " << outDir.path() << '\n';
        return 1;
    }
    QTemporaryDir fixtures;
    fixtures.setAutoRemove(false);
    const auto removeFixtures = qScopeGuard([&] {
        if (!removeTree(fixtures.path()))
            QTextStream(stderr) << "gallery: could not remove " << fixtures.path() << '\n';
    });
    QTextStream out(stdout);
    int failures = 0;
    for (const GalleryScene& scene : scenes) {
        if (!only.isEmpty() && !only.contains(scene.name))
            continue;
        QDir work(fixtures.path());
        work.mkpath(scene.name);
        work.cd(scene.name);
        if (shoot(scene, outDir, work, std::max(0, parser.value(motionOption).toInt())))
            out << outDir.filePath(scene.name + QStringLiteral(".png")) << '\n';
        else
            ++failures;
        out.flush();
    }
    return failures == 0 ? 0 : 1;
}
