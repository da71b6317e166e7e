/*
 * Shows the ports page with made-up listeners in place of those of the machine. Each scene hands a
 * port list to portsPage, which sets up a GalleryAppFixture with it and puts a PortsView on a
 * canvas. Scenes with ports wait for the first cards; two of them then act on the page, one by
 * swapping the fixture's ports and refreshing the store, the other by scrolling.
 */
#include "galleryappfixture.h"
#include "galleryscene.h"

#include "store/appstore.h"
#include "support/settings.h"
#include "ui/dashboard/ports/portsview.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QWidget* portsPage(const QDir& work, bool showAll, const QString& query, const QList<LocalPort>& ports)
{
    auto* fixture = new GalleryAppFixture(work, ports);
    // Stored before the view is built, so the view finds the choice in place from the start.
    fixture->settings().setValue(PortsView::showAllListenersKey(), showAll);
    auto* canvas = new GalleryCanvas;
    auto* layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(0, 24, 0, 0);
    auto* view = new PortsView(fixture->store(), fixture->settings(), fixture->desktop(), u"/home/ana"_s, canvas);
    layout->addWidget(view);
    if (!query.isEmpty())
        view->setQuery(query);
    // The view works on the fixture's store, settings and desktop, so the fixture has to last as
    // long as the canvas holding the view.
    fixture->outlive(canvas);
    // Stored as a plain QObject pointer because ports-project-arrives reads it back as one and
    // then casts it.
    canvas->setProperty("fixture", QVariant::fromValue(static_cast<QObject*>(fixture)));
    return canvas;
}

// One process listening on thousands of ports in one project.
QList<LocalPort> thousandsOfPorts()
{
    // Ports 10000 to 12999, all with the same process and folder, so they belong to one project.
    QList<LocalPort> ports;
    for (int i = 0; i < 3000; ++i)
        ports.append(LocalPort { 10000 + i, 4242, u"node"_s, u"127.0.0.1"_s, u"/home/ana/many-ports"_s });
    return ports;
}

// Hundreds of projects of ten ports each, one process per project.
QList<LocalPort> hundredsOfProjects()
{
    QList<LocalPort> ports;
    for (int i = 0; i < 3000; ++i) {
        // Integer division puts ten ports in a project: 10000 to 10009 go to project 0 with pid
        // 4242, 10010 starts project 1 with pid 4243, and project 299 ends at 12999.
        const int project = i / 10;
        ports.append(
            LocalPort { 10000 + i, 4242 + project, u"node"_s, u"127.0.0.1"_s, u"/home/ana/project-%1"_s.arg(project) });
    }
    return ports;
}

// True once the view has at least one card. A scene without ports never gets there, so ports-empty
// has its own check.
bool scanned(QWidget* widget)
{
    auto* view = widget->findChild<PortsView*>();
    return view && !view->cards().isEmpty();
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"ports"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return portsPage(work, false, {}, GalleryAppFixture::projectPorts()); },
    .ready = scanned,
})

// A blog's server starts: caught early, its card fades in between the others,
// the cards below slide down, and the counts and the next free port roll up.
VANTREL_GALLERY_SCENE({
    .name = u"ports-project-arrives"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return portsPage(work, false, {}, GalleryAppFixture::projectPorts()); },
    .ready = scanned,
    .play =
        [](QWidget* canvas) {
            auto* fixture = qobject_cast<GalleryAppFixture*>(canvas->property("fixture").value<QObject*>());
            if (!fixture)
                return;
            // The new list must be in place before the refresh, or the scan would find the old
            // ports again.
            fixture->setPorts(GalleryAppFixture::morePorts());
            fixture->store().refreshPorts(true);
        },
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"ports-all-search"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return portsPage(work, true, u"shop"_s, GalleryAppFixture::projectPorts()); },
    .ready = scanned,
})

VANTREL_GALLERY_SCENE({
    .name = u"ports-all"_s,
    .size = { 900, 900 },
    .build = [](const QDir& work) { return portsPage(work, true, {}, GalleryAppFixture::projectPorts()); },
    .ready = scanned,
})

VANTREL_GALLERY_SCENE({
    .name = u"ports-empty"_s,
    .size = { 900, 460 },
    .build = [](const QDir& work) { return portsPage(work, false, {}, {}); },
    .ready =
        [](QWidget* widget) {
            // With no cards to wait for, the placeholder together with the scan status stands for
            // a finished scan.
            auto* view = widget->findChild<PortsView*>();
            return view && view->placeholder() && !view->scanStatusLabel()->isHidden();
        },
})

VANTREL_GALLERY_SCENE({
    .name = u"ports-thousands"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return portsPage(work, false, {}, thousandsOfPorts()); },
    .ready = scanned,
})

// Scrolled into the middle of hundreds of projects: the cards there are drawn
// in their places as soon as the page scrolls to them.
VANTREL_GALLERY_SCENE({
    .name = u"ports-hundreds-of-projects"_s,
    .size = { 900, 720 },
    .build = [](const QDir& work) { return portsPage(work, false, {}, hundredsOfProjects()); },
    .ready = scanned,
    .play =
        [](QWidget* canvas) {
            if (auto* scroll = canvas->findChild<QScrollArea*>()) {
                QScrollBar* bar = scroll->verticalScrollBar();
                // Half of the scroll range, which puts the view among the middle projects, away
                // from both ends.
                bar->setValue(bar->maximum() / 2);
            }
        },
    .settleMs = 300,
})
