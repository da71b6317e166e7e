#include "galleryscene.h"

#include "chat/chatworkspaceevent.h"
#include "chat/workspace/chatcomputermodel.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

using namespace Qt::StringLiterals;

VANTREL_GALLERY_SCENE({
    .name = u"workspace-computer"_s,
    .size = { 560, 760 },
    .build = [](const QDir& work) -> QWidget* {
        const QString folder = work.filePath(u"Computer Captures"_s);
        // Saving an image does not create missing folders, so this one has to exist first.
        QDir().mkpath(folder);
        QImage shot(1280, 800, QImage::Format_RGB32);
        shot.fill(QColor(u"#1f2430"_s));
        QPainter painter(&shot);
        painter.fillRect(0, 0, 1280, 36, QColor(u"#2b3142"_s));
        painter.fillRect(40, 80, 520, 640, QColor(u"#f4f1ea"_s));
        painter.fillRect(600, 80, 640, 300, QColor(u"#3a4a6b"_s));
        painter.fillRect(600, 420, 640, 300, QColor(u"#e0663a"_s));
        // The painter must let go of the image before it is saved.
        painter.end();
        shot.save(QDir(folder).filePath(u"Display-2026-12-14-110512-204.png"_s));

        auto* model = new ChatComputerModel();
        model->setCaptureFolder(folder);
        ToolCall click { u"t1"_s, u"computer"_s, u"left_click at (640, 212)"_s, ToolCallStatus::Completed, std::nullopt,
            ChatToolKind::Computer };
        ToolCall shotCall { u"t2"_s, u"computer"_s, u"screenshot"_s, ToolCallStatus::Completed, std::nullopt,
            ChatToolKind::Computer };
        const QList<ChatWorkspaceEvent> events {
            { u"m1:0"_s, QDateTime::currentDateTime(), shotCall, ChatToolKind::Computer },
            { u"m1:1"_s, QDateTime::currentDateTime(), click, ChatToolKind::Computer },
        };
        QWidget* pane = WorkspacePanes::createComputerPane(*model, events, nullptr);
        // The model was made without a parent and the pane got it by reference, so the pane now
        // owns it and deletes it with itself.
        model->setParent(pane);
        return pane;
    },
    .ready =
        [](QWidget* pane) {
            const QWidget* preview = pane->findChild<QWidget*>(u"capturePreview"_s);
            return preview && preview->isVisible();
        },
})
