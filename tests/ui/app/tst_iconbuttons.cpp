/*
 * Shows the dashboard pages and the settings sections and fails if a visible button without text
 * has no accessible name. Both tests build their view from a DashboardFixture on a temporary
 * folder, wait until it is exposed and pass it to unnamedIconButtons(). That walks the child
 * buttons, asks Qt's accessibility interface for each name and returns a description of every
 * button lacking one, which becomes the failure message.
 */
#include "../../../gallery/dashboardfixture.h"
#include "platform/autostartentry.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/dashboard/sidebaritem.h"
#include "ui/settings/settingsview.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A button that shows only a symbol: no text of its own to be read out.
bool iconOnly(const QAbstractButton* button) { return button->text().trimmed().isEmpty(); }

// Prepending while climbing the parents puts the outermost widget first, as in "DashboardView >
// QWidget#header > QToolButton", followed by the tooltip, so a failure can be traced to its place.
QString describe(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        path.prepend(QString::fromLatin1(w->metaObject()->className())
            + (w->objectName().isEmpty() ? QString() : u"#"_s + w->objectName()));
    return path.join(u" > "_s) + u" (tooltip \""_s + widget->toolTip() + u"\")"_s;
}

// Every visible icon-only button under `root` that a screen reader would announce without a name.
QStringList unnamedIconButtons(QWidget* root, int* seen = nullptr)
{
    QStringList unnamed;
    int count = 0;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        // isVisibleTo(root) also skips buttons inside a hidden parent below root, so parts of the
        // view that are not showing are not reported.
        if (!button->isVisibleTo(root) || !iconOnly(button))
            continue;
        ++count;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        // A button without an accessibility interface gets an empty name and is reported like an
        // unnamed one; a name of spaces alone is too.
        const QString name = accessible ? accessible->text(QAccessible::Name).trimmed() : QString();
        if (name.isEmpty())
            unnamed.append(describe(button));
    }
    if (seen)
        *seen = count;
    return unnamed;
}

} // namespace

class TestIconButtons final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1")); }

    void dashboardPagesNameTheirIconButtons_data()
    {
        QTest::addColumn<QString>("page");
        for (const SidebarItem item : SidebarItems::allCases)
            QTest::newRow(qPrintable(SidebarItems::rawValue(item))) << SidebarItems::rawValue(item);
    }
    void dashboardPagesNameTheirIconButtons()
    {
        QFETCH(QString, page);
        // Declared before the fixture so that the folder is removed only after the fixture using
        // it is destroyed.
        QTemporaryDir dir;
        DashboardFixture fixture(QDir(dir.path()), {});
        // Stored before the view is built, so the page under test comes from the saved selection
        // and not from a click.
        fixture.settings->setValue(u"sidebarSelection"_s, page);
        DashboardView view(fixture.context());
        view.resize(1320, 820);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        // An empty result would also come from a scan that found no buttons at all; the count
        // rules that out.
        int seen = 0;
        const QStringList unnamed = unnamedIconButtons(&view, &seen);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        // The sidebar's search, bell and Settings buttons at least.
        QVERIFY2(seen >= 3, qPrintable(QString::number(seen)));
    }

    void settingsSectionsNameTheirIconButtons()
    {
        QTemporaryDir dir;
        DashboardFixture fixture(QDir(dir.path()), {});
        SettingsView view(*fixture.settings, *fixture.store, *fixture.account,
            AutostartEntry(dir.filePath(u"autostart"_s), u"/usr/bin/vantrel"_s));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // One window serves all sections; events are processed after each switch so that work
        // queued by select() runs before the scan.
        for (const SettingsSection section :
            { SettingsSection::General, SettingsSection::Data, SettingsSection::Sync }) {
            view.select(section);
            QCoreApplication::processEvents();
            const QStringList unnamed = unnamedIconButtons(&view);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        }
    }
};

QTEST_MAIN(TestIconButtons)
#include "tst_iconbuttons.moc"
