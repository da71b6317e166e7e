/*
 * Builds the Computer pane as a scrolling column: a header with the capture button, permission
 * rows, the capture section and the agent's recent computer events. Only the button's text and the
 * capture section change later: refresh() updates them, called once directly and then on each
 * changed signal of the model. The lambdas outlive the function, so they share the shown capture,
 * the alert flag and the preview generation through shared pointers. On X11 the model is first
 * given a grabber that reads the screen and hands back PNG bytes.
 */
#include "ui/chat/workspace/workspacepanes.h"
#include "ui/chat/workspace/workspacepanesupport.h"

#include "chat/appevents.h"
#include "chat/chatworkspaceevent.h"
#include "chat/files/workspacefilesystem.h"
#include "chat/workspace/chatcomputermodel.h"
#include "ui/chat/workspace/activitypresentation.h"
#include "ui/chat/workspace/capturepreviewcache.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// Reads the screen directly, which X11 allows without asking.
class ScreenDisplayGrabber final : public DisplayGrabber {
public:
    Consent consent() const override { return Consent::NotRequired; }
    // The handler gets either PNG bytes with an empty message or no bytes with the failure
    // message. A missing screen or a null image is reported before grab() returns; a successful
    // grab is reported later, once the encoding has finished.
    void grab(QObject* context, Handler handler) override
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QImage image = screen ? screen->grabWindow(0).toImage() : QImage();
        if (image.isNull()) {
            handler({}, ChatComputerModel::captureFailedMessage);
            return;
        }
        WorkspacePaneSupport::encodePNG(image, context, [handler](const QByteArray& png) {
            handler(png, png.isEmpty() ? ChatComputerModel::captureFailedMessage : QString());
        });
    }
};

bool waylandSession()
{
    // The platform name alone is not enough: under XWayland it is "xcb" although the session is
    // Wayland, so the session's environment variables are looked at too.
    return QGuiApplication::platformName().startsWith(u"wayland"_s)
        || qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Decoded previews, shared by every Computer pane of the app.
CapturePreviewCache& previews()
{
    static CapturePreviewCache cache;
    return cache;
}

// The capture fitted to the column's width, its aspect ratio kept.
class CapturePreview final : public QWidget {
public:
    explicit CapturePreview(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"capturePreview"_s);
        setAccessibleName(u"Latest capture preview"_s);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // A layout reads this flag from the size policy, so it has to be set for heightForWidth()
        // to count.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setMinimumWidth(120);
    }
    void setImage(const QImage& image)
    {
        m_image = image;
        // The height depends on the image's proportions, so the layout has to measure again, not
        // just repaint.
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    // A 1920x1080 image at width 400 gives 400 * 1080 / 1920 = 225. Without an image the height is
    // 0, and qMax() keeps the division from being by zero.
    int heightForWidth(int width) const override { return width * m_image.height() / qMax(1, m_image.width()); }
    QSize sizeHint() const override { return { 400, heightForWidth(400) }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Half a pixel inside the widget, so that the outline drawn along this edge is not cut off
        // at the sides.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath clip;
        clip.addRoundedRect(area, 9, 9);
        painter.fillPath(clip, QColor(0, 0, 0, 77));
        painter.setClipPath(clip);
        // Fitted whole and centred; where the proportions differ, the dark fill beneath shows as
        // bars.
        QSizeF size = QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(area.center() - QPointF(size.width(), size.height()) / 2, size), m_image);
        // The outline lies on the clip's own edge, so with clipping still on its outer half would
        // be lost.
        painter.setClipping(false);
        painter.setPen(QPen(QVCanvas::hairline(), 0.75));
        painter.drawPath(clip);
    }

private:
    QImage m_image;
};

QLabel* text(const QString& value, const QFont& font, QWidget* parent, bool secondary = false)
{
    auto* label = new QLabel(value, parent);
    // Titles and details can come from tool calls; as plain text, any markup in them is shown as
    // written instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary)
        label->setStyleSheet(u"color: rgba(235,235,245,150);"_s);
    return label;
}

QLabel* symbol(const QString& name, const QColor& color, qreal size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Rendered at the parent's pixel density, so the icon stays sharp on a scaled display; the
    // label is then fixed slightly larger than the icon.
    label->setPixmap(QVIcons::pixmap(name, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(qCeil(size) + 2, qCeil(size) + 2);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The name comes from whichever payload the event holds, a tool call or a permission request; any
// other payload gets the general title.
QString eventTitle(const ChatWorkspaceEvent& event)
{
    if (const auto* call = std::get_if<ToolCall>(&event.payload))
        return call->name;
    if (const auto* request = std::get_if<PermissionRequest>(&event.payload))
        return request->toolName;
    return u"Computer use"_s;
}

// The radius of 14 is about half the capture button's fixed height of 29, which makes its ends
// round. Changing one calls for changing the other.
QString pillStyle()
{
    return u"QToolButton { background: rgba(255,255,255,17); border: none; border-radius: 14px; padding: 0 10px; }"
           " QToolButton:hover { background: rgba(255,255,255,30); } QToolButton:disabled { color: palette(mid); }"_s;
}

} // namespace

QWidget* WorkspacePanes::createComputerPane(
    ChatComputerModel& model, const QList<ChatWorkspaceEvent>& events, QWidget* parent)
{
    // The grabber is installed only in a true X11 session; otherwise the model keeps whatever it
    // already has. This comes before refresh() and before the capture button can be clicked.
    if (QGuiApplication::platformName() == u"xcb"_s && !waylandSession())
        model.setGrabber(std::make_unique<ScreenDisplayGrabber>());

    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(u"ChatComputerView"_s);
    scroll->setAccessibleName(u"Computer"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    // A plain widget paints its palette's window colour only with this set; without it the canvas
    // colour below would not show.
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QVCanvas::canvas());
    content->setPalette(palette);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(16);

    // Header.
    auto* header = new QHBoxLayout();
    auto* glyph = symbol(u"rectangle.on.rectangle"_s, QVTheme::accent(), 16, content);
    header->addWidget(glyph);
    header->addWidget(text(u"Computer use"_s, QVFont::system(13, QFont::DemiBold), content), 1);
    auto* capture = new QToolButton(content);
    capture->setFixedHeight(29);
    capture->setIcon(QVIcons::icon(u"camera"_s, QVPalette::primary(), 14));
    capture->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    capture->setFont(QVFont::system(12, QFont::DemiBold));
    capture->setStyleSheet(pillStyle());
    header->addWidget(capture);
    column->addLayout(header);
    column->addWidget(
        text(u"See what the agent inspected, capture the current display, and attach visual context to the task."_s,
            QVFont::system(11), content, true));

    // Permissions.
    auto* permissions = new QFrame(content);
    permissions->setObjectName(u"permissions"_s);
    // The selector names this one frame, so the border and background do not spread to the labels
    // inside it, which are frames as well.
    permissions->setStyleSheet(
        u"QFrame#permissions { background: %1; border: 1px solid %2; border-radius: 10px; }"_s.arg(
            QVCanvas::surface().name(QColor::HexArgb), QVCanvas::hairline().name(QColor::HexArgb)));
    auto* permissionColumn = new QVBoxLayout(permissions);
    permissionColumn->setContentsMargins(12, 4, 12, 4);
    // Captures by reference, which is fine only because it is called within this function and
    // never stored. Each call appends one row to the column.
    const auto permissionRow = [&](const QString& title, const QString& detail, const QString& status) {
        auto* row = new QWidget(permissions);
        row->setMinimumHeight(54);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(symbol(u"checkmark.circle.fill"_s, QColor(0x34, 0xc7, 0x59), 16, row));
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(text(title, QVFont::system(12, QFont::DemiBold), row));
        texts->addWidget(text(detail, QVFont::system(11), row, true));
        layout->addLayout(texts, 1);
        layout->addWidget(text(status, QVFont::system(11), row, true));
        permissionColumn->addWidget(row);
    };
    permissionRow(
        u"Screen Recording"_s, u"Required to capture the display for visual tasks."_s, model.screenRecordingStatus());
    permissionRow(u"Accessibility"_s, u"Required when a provider controls another app."_s, model.accessibilityStatus());
    column->addWidget(permissions);

    // Capture section: the empty state, or the newest capture's row and
    // preview; its widgets are kept and updated with the model.
    auto* captureSection = new QWidget(content);
    auto* captureColumn = new QVBoxLayout(captureSection);
    captureColumn->setContentsMargins(0, 0, 0, 0);
    captureColumn->setSpacing(8);
    column->addWidget(captureSection);

    auto* empty = new QFrame(captureSection);
    empty->setObjectName(u"emptyCaptures"_s);
    empty->setStyleSheet(
        u"QFrame#emptyCaptures { background: rgba(255,255,255,6); border: 1px dashed %1; border-radius: 10px; }"_s.arg(
            QVCanvas::hairline().name(QColor::HexArgb)));
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 20, 16, 20);
    emptyLayout->addWidget(symbol(u"camera.viewfinder"_s, QVPalette::tertiary(), 22, empty), 0, Qt::AlignHCenter);
    for (auto* label : { text(u"No captures yet"_s, QVFont::system(12, QFont::DemiBold), empty),
             text(u"Capture the display, then attach the image so the agent can inspect the exact UI state."_s,
                 QVFont::system(11), empty, true) }) {
        label->setAlignment(Qt::AlignCenter);
        label->setMaximumWidth(260);
        // Centred between stretches rather than by alignment, so that the
        // label gets the width it wraps to and the height that needs.
        auto* line = new QHBoxLayout();
        line->addStretch(1);
        line->addWidget(label, 100);
        line->addStretch(1);
        emptyLayout->addLayout(line);
    }
    captureColumn->addWidget(empty);

    auto* latestRow = new QWidget(captureSection);
    auto* row = new QHBoxLayout(latestRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text(u"Latest capture"_s, QVFont::system(12, QFont::DemiBold), latestRow), 1);
    auto* reveal = new QToolButton(latestRow);
    reveal->setText(u"Show in File Manager"_s);
    reveal->setAutoRaise(true);
    row->addWidget(reveal);
    auto* attach = new QToolButton(latestRow);
    attach->setText(u"Attach"_s);
    attach->setStyleSheet(
        u"QToolButton { background: %1; color: white; border: none; border-radius: 6px; padding: 3px 10px; }"_s.arg(
            QVTheme::accent().name()));
    row->addWidget(attach);
    captureColumn->addWidget(latestRow);
    auto* preview = new CapturePreview(captureSection);
    captureColumn->addWidget(preview);

    // Activity.
    QList<ChatWorkspaceEvent> computerEvents;
    for (const auto& event : events)
        if (event.kind == ChatToolKind::Computer)
            computerEvents.append(event);
    if (!computerEvents.isEmpty()) {
        column->addWidget(text(u"Agent computer activity"_s, QVFont::system(12, QFont::DemiBold), content));
        // Shows at most the last eight events, the end of the list on top. With 11 events, first
        // is 3 and the loop runs from 10 down to 3; with five, first is 0 and all are shown.
        const qsizetype first = qMax<qsizetype>(0, computerEvents.size() - 8);
        for (qsizetype i = computerEvents.size() - 1; i >= first; --i) {
            auto* row = new QFrame(content);
            row->setObjectName(u"activityRow"_s);
            row->setStyleSheet(u"QFrame#activityRow { background: rgba(255,255,255,8); border-radius: 8px; }"_s);
            auto* layout = new QVBoxLayout(row);
            layout->setContentsMargins(10, 8, 10, 8);
            layout->addWidget(text(eventTitle(computerEvents.at(i)), QVFont::system(12, QFont::Medium), row));
            auto* detail
                = text(ActivityPresentation::detail(computerEvents.at(i)), QFont(u"monospace"_s, 9), row, true);
            // Room for three lines of text plus two pixels; a longer detail is cut off there, so
            // one event cannot fill the column.
            detail->setMaximumHeight(detail->fontMetrics().lineSpacing() * 3 + 2);
            layout->addWidget(detail);
            column->addWidget(row);
        }
    }
    column->addStretch();
    scroll->setWidget(content);

    auto alertOpen = std::make_shared<bool>(false);
    // Starts as an empty URL, which equals what refresh() computes for a model without captures,
    // so nothing is loaded then.
    auto latest = std::make_shared<QUrl>();
    auto previewGeneration = std::make_shared<quint64>(0);
    // Both buttons act on the capture shown now; one deleted meanwhile is
    // reported rather than handed on.
    const auto existingLatest = [scroll, latest, alertOpen]() -> std::optional<QUrl> {
        if (WorkspaceFileSystem::exists(latest->toLocalFile()))
            return *latest;
        WorkspacePaneSupport::showError(scroll, u"Computer use error"_s,
            u"The capture %1 no longer exists."_s.arg(WorkspaceFileSystem::displayName(latest->fileName())), alertOpen,
            [] {});
        return std::nullopt;
    };
    // With the model as context, the connection ends when either the model or the button is
    // destroyed, so the captured reference is not used after the model is gone.
    QObject::connect(reveal, &QToolButton::clicked, &model, [&model, existingLatest] {
        if (const auto capture = existingLatest())
            model.revealCapture(*capture);
    });
    QObject::connect(attach, &QToolButton::clicked, scroll, [existingLatest] {
        if (const auto capture = existingLatest())
            Q_EMIT AppEvents::instance().chatAttachFile(*capture);
    });

    // Copies the widget pointers and shared pointers but refers to the model, which therefore has
    // to outlive the pane. It may run any number of times: it only changes existing widgets, and
    // decodes only when the newest capture is a different one.
    const auto refresh = [=, &model] {
        capture->setText(model.isCapturing() ? u"Capturing…"_s : u"Capture"_s);
        const QList<QUrl> captures = model.captures();
        empty->setVisible(captures.isEmpty());
        latestRow->setVisible(!captures.isEmpty());
        // The model's first capture is taken as the newest.
        QUrl newest = captures.isEmpty() ? QUrl() : captures.first();
        if (newest != *latest) {
            *latest = newest;
            // The old picture goes away at once, so it is never seen under the row while the new
            // capture is being decoded.
            preview->hide();
            preview->setImage({});
        } else {
            // An empty URL here means there is nothing to load. The model signals for other
            // reasons too, such as the button's state, and those must not decode the same file
            // again.
            newest = QUrl();
        }
        if (!newest.isEmpty()) {
            // Decoded for the column at the screen's pixel density, not at the capture's size.
            const qreal ratio = scroll->devicePixelRatioF();
            // Half the screen covers the widest workspace column; the pane may not be laid out yet.
            const QScreen* screen = scroll->screen();
            // On a screen 1920 wide with a viewport of 700, this is the larger of 960 and 672, so
            // 960. The 28 is the column's left and right margins of 14 each; 960 stands in for
            // half a screen when there is none.
            const int width
                = qMax(screen ? screen->availableGeometry().width() / 2 : 960, scroll->viewport()->width() - 28);
            const quint64 generation = ++*previewGeneration;
            // The height limit is twice the width, so tall captures fit too. A width of 960 at a
            // ratio of 2 asks for at most 1920x3840 pixels.
            previews().load(newest.toLocalFile(), QSize(width, width * 2) * ratio, preview,
                [preview, previewGeneration, generation](const QImage& image) {
                    // If a newer capture began loading meanwhile, the counter has moved on and
                    // this late image is dropped instead of replacing the newer one.
                    if (generation != *previewGeneration)
                        return;
                    preview->setImage(image);
                    // An image that could not be decoded leaves the preview hidden, while the row
                    // with its buttons stays.
                    preview->setVisible(!image.isNull());
                });
        }
        // The error stays in the model until the alert is dismissed. Further changed signals get
        // here again meanwhile, and the shared flag keeps them from opening a second alert.
        if (model.errorMessage())
            WorkspacePaneSupport::showError(
                scroll, u"Computer use error"_s, *model.errorMessage(), alertOpen, [&model] { model.clearError(); });
    };
    QObject::connect(capture, &QToolButton::clicked, &model, &ChatComputerModel::captureDisplay);
    // The pane is the context, so the updates stop once it is destroyed and its widget pointers
    // are no longer used.
    QObject::connect(&model, &ChatComputerModel::changed, scroll, refresh);
    // The capture button has no text and the empty state and capture row are both visible until
    // this first call sorts them out.
    refresh();
    return scroll;
}
