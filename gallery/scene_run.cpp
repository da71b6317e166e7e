/*
 * Shows the run pane on a small project folder, with scripts from tests/fakes standing in for the
 * Xcode tools. runPane chooses the tools through environment variables, creates the model and its
 * pane, and starts a build or run once the model is ready. The ready callbacks fetch that model
 * through modelOf and check its output or phase.
 */
#include "galleryscene.h"

#include "chat/run/chatrunmodel.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

QString fakesDir()
{
    // The path the compiler was given may be relative; it is then resolved from the parent of the
    // program's folder. A source at /src/gallery/scene_run.cpp gives /src/tests/fakes.
    QString source = QStringLiteral(__FILE__);
    if (QFileInfo(source).isRelative())
        source = QCoreApplication::applicationDirPath() + u"/../"_s + source;
    return QDir::cleanPath(QFileInfo(source).absolutePath() + u"/../tests/fakes"_s);
}

QWidget* runPane(const QDir& work, bool withTools, bool run, bool withProject = true)
{
    // Set before the model exists. The environment belongs to the whole process, so both branches
    // set both tool paths and none is left over from an earlier scene.
    if (withTools) {
        qputenv("VANTREL_TOOL_XCODEBUILD", (fakesDir() + u"/xcodebuild"_s).toUtf8());
        qputenv("VANTREL_TOOL_XCRUN", (fakesDir() + u"/xcrun"_s).toUtf8());
        qputenv("FAKE_XCODE_SCENARIO", run ? "booted" : "slow,coloured");
    } else {
        qputenv("VANTREL_TOOL_XCODEBUILD", "/nonexistent/xcodebuild");
        qputenv("VANTREL_TOOL_XCRUN", "/nonexistent/xcrun");
    }
    work.mkpath(withProject ? u"Shop/Demo.xcodeproj"_s : u"Shop/Sources"_s);
    auto* holder = new QWidget();
    auto* model = new ChatRunModel(holder);
    const QUrl project = QUrl::fromLocalFile(work.filePath(u"Shop"_s));
    QWidget* pane = WorkspacePanes::createRunPane(*model, project, holder);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pane);
    if (withTools) {
        // Starts only while there is no output, so a finished operation is not repeated. The zero
        // timer moves the start out of the model's own changed signal.
        QObject::connect(model, &ChatRunModel::changed, holder, [model, run] {
            if (model->phase().kind == ChatRunPhase::Kind::Ready && model->output().isEmpty())
                QTimer::singleShot(0, model, [model, run] { model->startOperation(run); });
        });
    }
    holder->setProperty("runModel", QVariant::fromValue<QObject*>(model));
    return holder;
}

// Null if the widget has no such property, so it is meant for widgets from runPane.
ChatRunModel* modelOf(QWidget* w) { return qobject_cast<ChatRunModel*>(w->property("runModel").value<QObject*>()); }

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"run-pane-unavailable"_s,
    .size = { 720, 620 },
    .build = [](const QDir& work) -> QWidget* { return runPane(work, false, false); },
})

VANTREL_GALLERY_SCENE({
    .name = u"run-pane-building"_s,
    .size = { 720, 620 },
    .build = [](const QDir& work) -> QWidget* { return runPane(work, true, false); },
    .ready = [](QWidget* w) { return modelOf(w)->output().contains(u"café"_s); },
    .readyTimeoutMs = 60000,
})

VANTREL_GALLERY_SCENE({
    .name = u"run-pane-preview"_s,
    .size = { 720, 620 },
    .build = [](const QDir& work) -> QWidget* { return runPane(work, true, true); },
    .ready =
        [](QWidget* w) {
            // Running can come before the first capture, so the image is checked too.
            return modelOf(w)->phase().kind == ChatRunPhase::Kind::Running && !modelOf(w)->previewPng().isEmpty();
        },
    // Discovery, build, install, launch and a capture are nine runs of the
    // fake tools; under load that takes longer than the usual wait.
    .readyTimeoutMs = 120000,
})

VANTREL_GALLERY_SCENE({
    .name = u"run-pane-no-project"_s,
    .size = { 720, 620 },
    .build = [](const QDir& work) -> QWidget* { return runPane(work, true, false, false); },
    .ready = [](QWidget* w) { return modelOf(w)->phase().message.contains(u"No .xcworkspace"_s); },
    .readyTimeoutMs = 60000,
})
