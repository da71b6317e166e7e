#include "support/settings.h"
#include "ui/dashboard/dashboardview.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDashboardView final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void showsTheSelectedPage_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("title");

        QTest::newRow("absent") << QVariant() << u"Overview"_s;
        QTest::newRow("ports") << QVariant(u"ports"_s) << u"Ports"_s;
        QTest::newRow("sync page") << QVariant(u"sync"_s) << u"Cloud Sync"_s;
        QTest::newRow("unknown page") << QVariant(u"billing"_s) << u"Overview"_s;
        QTest::newRow("wrong case") << QVariant(u"Ports"_s) << u"Overview"_s;
    }

    void showsTheSelectedPage()
    {
        QFETCH(QVariant, stored);
        Settings settings(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".conf"_s), nullptr);
        if (stored.isValid())
            settings.setValue(u"sidebarSelection"_s, stored);
        DashboardView view(settings);
        QTEST(view.pageTitle(), "title");
    }

    void followsLaterSelections()
    {
        Settings settings(m_dir.filePath(u"follow.conf"_s), nullptr);
        DashboardView view(settings);
        QCOMPARE(view.page(), SidebarItem::Overview);
        settings.setValue(u"sidebarSelection"_s, u"models"_s);
        QCOMPARE(view.page(), SidebarItem::Models);
        QCOMPARE(view.pageTitle(), u"Models"_s);
        settings.remove(u"sidebarSelection"_s);
        QCOMPARE(view.pageTitle(), u"Overview"_s);
    }

    void announcesEachShowing()
    {
        Settings settings(m_dir.filePath(u"shown.conf"_s), nullptr);
        DashboardView view(settings);
        QSignalSpy shown(&view, &DashboardView::contentShown);
        view.show();
        QCOMPARE(shown.size(), 1);
        view.hide();
        view.show();
        QCOMPARE(shown.size(), 2);
    }
};

QTEST_MAIN(TestDashboardView)
#include "tst_dashboardview.moc"
