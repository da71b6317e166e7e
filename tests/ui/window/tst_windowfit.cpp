#include "support/settings.h"
#include "ui/window/windowfit.h"
#include "ui/window/windowframepersistor.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// A laptop's 1280x800 (the primary), a 1920x1080 monitor on its right, and
// below the laptop a screen as small as 1920x1080 at twice the scale; windows
// get a frame of their own.
constexpr char twoScreens[] = R"({
    "windowFrameMargins": true,
    "screens": [
        { "name": "laptop", "x": 0, "y": 0, "width": 1280, "height": 800 },
        { "name": "monitor", "x": 1280, "y": 0, "width": 1920, "height": 1080 },
        { "name": "small", "x": 0, "y": 800, "width": 960, "height": 540 }
    ]
})";

} // namespace

// The dashboard asks for 1320x820 and at least 1060x680; a laptop's screen
// is 1280x800 less its panel, and at twice the scale 1920x1080 is 960x540.
class TestWindowFit final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void framesLieInTheFreeArea_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("fitted");
        const QRect laptop(0, 32, 1280, 768);
        const QRect doubled(0, 16, 960, 524);
        QTest::newRow("first frame on a laptop") << laptop << QRect(-20, 22, 1320, 820) << QRect(0, 32, 1280, 768);
        QTest::newRow("fits already") << laptop << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
        QTest::newRow("from a larger screen") << laptop << QRect(1200, 700, 1800, 1000) << QRect(0, 32, 1280, 768);
        QTest::newRow("hanging off the right") << laptop << QRect(900, 100, 800, 600) << QRect(480, 100, 800, 600);
        QTest::newRow("under the top panel") << laptop << QRect(10, 0, 400, 300) << QRect(10, 32, 400, 300);
        QTest::newRow("at twice the scale") << doubled << QRect(0, 0, 1320, 820) << QRect(0, 16, 960, 524);
        QTest::newRow("second screen") << QRect(1920, 0, 1280, 800) << QRect(0, 0, 1000, 700)
                                       << QRect(1920, 0, 1000, 700);
    }
    void framesLieInTheFreeArea()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, frame);
        QTEST(WindowFit::inside(frame, available), "fitted");
    }

    void minimumSizes_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("large screen") << QRect(0, 0, 2560, 1440) << QSize(1060, 680);
        QTest::newRow("laptop") << QRect(0, 32, 1280, 768) << QSize(1060, 680);
        QTest::newRow("twice the scale") << QRect(0, 16, 960, 524) << QSize(960, 524);
        QTest::newRow("no screen") << QRect() << QSize(1060, 680);
    }
    void minimumSizes()
    {
        QFETCH(QRect, available);
        QTEST(WindowFit::minimumSize(QSize(1060, 680), available), "minimum");
    }

    // A window restored onto a screen that is still there stays on it, also
    // when its native window was made first (on the primary screen).
    void aWindowStaysOnTheScreenItWasOn_data()
    {
        QTest::addColumn<QRect>("restored");
        QTest::addColumn<bool>("made");
        QTest::addColumn<int>("screen");
        QTest::newRow("on the monitor") << QRect(1500, 150, 1000, 700) << false << 1;
        QTest::newRow("on the monitor, window made") << QRect(1500, 150, 1000, 700) << true << 1;
        QTest::newRow("mostly on the monitor") << QRect(1000, 100, 1200, 700) << true << 1;
        QTest::newRow("larger than the monitor") << QRect(1400, 50, 2400, 1400) << true << 1;
        QTest::newRow("on the laptop") << QRect(100, 100, 1000, 600) << true << 0;
        QTest::newRow("on a screen that is gone") << QRect(4000, 100, 1000, 600) << true << 0;
    }
    void aWindowStaysOnTheScreenItWasOn()
    {
        QFETCH(QRect, restored);
        QFETCH(bool, made);
        QFETCH(int, screen);
        QCOMPARE(QGuiApplication::screens().size(), 3);
        QWidget window;
        if (made)
            window.winId();
        window.resize(restored.size());
        window.move(restored.topLeft());
        WindowFit::apply(&window, QSize(600, 400), false);
        QScreen* expected = QGuiApplication::screens().at(screen);
        QCOMPARE(QGuiApplication::screenAt(window.geometry().center()), expected);
        QVERIFY2(expected->availableGeometry().contains(window.geometry()),
            qPrintable(u"%1,%2 %3x%4"_s.arg(window.x()).arg(window.y()).arg(window.width()).arg(window.height())));
        if (expected->availableGeometry().contains(restored))
            QCOMPARE(window.pos(), restored.topLeft());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(QGuiApplication::screenAt(window.frameGeometry().center()), expected);
        QVERIFY(expected->availableGeometry().contains(window.frameGeometry()));
    }

    // A window asked for from another (Settings from the dashboard) opens on
    // the asking window's screen, frame and all, wherever it was made.
    void aWindowOpensOnTheScreenOfTheOneThatAsked_data()
    {
        QTest::addColumn<int>("screen");
        QTest::newRow("laptop") << 0;
        QTest::newRow("monitor") << 1;
        QTest::newRow("small screen at twice the scale") << 2;
    }
    void aWindowOpensOnTheScreenOfTheOneThatAsked()
    {
        QFETCH(int, screen);
        QScreen* asking = QGuiApplication::screens().at(screen);
        QWidget settings;
        settings.winId();
        settings.resize(760, 540);
        WindowFit::apply(&settings, QSize(760, 540), true, asking);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QTRY_COMPARE(QGuiApplication::screenAt(settings.frameGeometry().center()), asking);
        QTRY_VERIFY2(asking->availableGeometry().contains(settings.frameGeometry()),
            qPrintable(u"%1,%2 %3x%4"_s.arg(settings.frameGeometry().x())
                           .arg(settings.frameGeometry().y())
                           .arg(settings.frameGeometry().width())
                           .arg(settings.frameGeometry().height())));
    }

    // A sheet (the Welcome sheet asks for 620x550) fits the screen it opens
    // on, frame and all, also where the screen is smaller than it.
    void sheetsFitTheirScreen_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QSize>("fixed");
        QTest::newRow("welcome on the small screen") << QPoint(100, 820) << QSize(620, 550);
        QTest::newRow("tall sheet on the laptop") << QPoint(300, 50) << QSize(420, 900);
        QTest::newRow("fits already") << QPoint(1600, 100) << QSize(620, 550);
    }
    void sheetsFitTheirScreen()
    {
        QFETCH(QPoint, at);
        QFETCH(QSize, fixed);
        WindowFit::fitSheets(qApp);
        QDialog sheet;
        sheet.setFixedSize(fixed);
        sheet.move(at);
        sheet.open();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QScreen* screen = QGuiApplication::screenAt(at);
        QTRY_VERIFY(!sheet.windowHandle()->frameMargins().isNull());
        QTRY_VERIFY2(screen->availableGeometry().contains(sheet.frameGeometry()),
            qPrintable(u"%1,%2 %3x%4"_s.arg(sheet.frameGeometry().x())
                           .arg(sheet.frameGeometry().y())
                           .arg(sheet.frameGeometry().width())
                           .arg(sheet.frameGeometry().height())));
        if (screen->availableGeometry().size().expandedTo(fixed) == screen->availableGeometry().size())
            QCOMPARE(sheet.size(), fixed);
    }

    // A question asked from a window (the quit question, "Delete this chat?")
    // opens over it, centred on it, and still fits the screen: not at the
    // screen's corner, also when the desktop first says the new window is
    // there, as it can while it frames it.
    void aSheetOpensOverItsWindow_data()
    {
        QTest::addColumn<QRect>("window");
        // Whether the sheet's centre is the window's; a sheet larger than the window stays on the screen.
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("firstSaidAtTheCorner");
        QTest::newRow("on the laptop") << QRect(200, 100, 900, 560) << true << false;
        QTest::newRow("on the monitor") << QRect(1700, 200, 1200, 700) << true << false;
        QTest::newRow("a small window in the laptop's corner") << QRect(0, 0, 300, 200) << false << false;
        QTest::newRow("on the laptop, first said at the corner") << QRect(200, 100, 900, 560) << true << true;
        QTest::newRow("on the monitor, first said at the corner") << QRect(1700, 200, 1200, 700) << true << true;
    }
    void aSheetOpensOverItsWindow()
    {
        QFETCH(QRect, window);
        QFETCH(bool, centred);
        QFETCH(bool, firstSaidAtTheCorner);
        WindowFit::fitSheets(qApp);
        QWidget asker;
        asker.setGeometry(window);
        asker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&asker));
        QTRY_VERIFY(!asker.windowHandle()->frameMargins().isNull());
        QDialog sheet(&asker);
        sheet.setFixedSize(420, 240);
        sheet.open();
        // Where the window stands until its frame comes.
        if (firstSaidAtTheCorner)
            sheet.move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QScreen* screen = QGuiApplication::screenAt(asker.frameGeometry().center());
        QTRY_VERIFY(!sheet.windowHandle()->frameMargins().isNull());
        const auto where = [&sheet] {
            const QRect frame = sheet.frameGeometry();
            return u"%1,%2 %3x%4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
        };
        QTRY_VERIFY2(screen->availableGeometry().contains(sheet.frameGeometry()), qPrintable(where()));
        QVERIFY2(asker.frameGeometry().intersects(sheet.frameGeometry()), qPrintable(where()));
        if (centred) {
            const QPoint off = sheet.frameGeometry().center() - asker.frameGeometry().center();
            QVERIFY2(off.manhattanLength() <= 4, qPrintable(where()));
        }
    }

    // The frame the desktop draws counts: the whole frame fits the screen,
    // and a frame saved at one start comes back where it was at the next,
    // start after start, on either screen.
    void theFrameFitsAndComesBackWithoutDrift_data()
    {
        QTest::addColumn<QRect>("first");
        QTest::newRow("laptop, default size") << QRect(0, 0, 1320, 820);
        QTest::newRow("laptop, moved") << QRect(100, 150, 900, 600);
        QTest::newRow("monitor") << QRect(1500, 150, 1000, 700);
    }
    void theFrameFitsAndComesBackWithoutDrift()
    {
        QFETCH(QRect, first);
        QTemporaryDir dir;
        Settings settings(dir.filePath(u"s.conf"_s), nullptr);
        QList<QRect> frames;
        for (int start = 0; start < 4; ++start) {
            QWidget window;
            window.resize(first.size());
            const bool hadFrame = settings.contains(WindowFramePersistor::settingsKey(u"Main"_s));
            if (!hadFrame)
                window.move(first.topLeft());
            WindowFramePersistor::persist(&window, u"Main"_s, &settings);
            WindowFit::apply(&window, QSize(600, 400), false);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTRY_VERIFY(!window.windowHandle()->frameMargins().isNull());
            QScreen* screen = QGuiApplication::screenAt(first.center());
            QTRY_VERIFY2(screen->availableGeometry().contains(window.frameGeometry()),
                qPrintable(u"%1,%2 %3x%4"_s.arg(window.frameGeometry().x())
                               .arg(window.frameGeometry().y())
                               .arg(window.frameGeometry().width())
                               .arg(window.frameGeometry().height())));
            frames.append(window.frameGeometry());
            window.close();
        }
        for (const QRect& frame : std::as_const(frames))
            QCOMPARE(frame, frames.constFirst());
    }
};

int main(int argc, char* argv[])
{
    QTemporaryDir dir;
    const QString config = dir.filePath(u"screens.json"_s);
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(twoScreens) < 0 || !file.flush())
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    TestWindowFit test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windowfit.moc"
