#include "ui/components/qvwindowcomposition.h"

#include "support/paintcounter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace {

// Mesa loads its DRI driver with the first GL context and unloads it with
// the last; a leak checker at exit would then report what the driver's own
// globals pointed to as lost. Once loaded, the driver stays.
void keepGLDriversLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// A small square of one colour, repainted alone when the colour changes.
class Swatch final : public QWidget {
public:
    explicit Swatch(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(24, 24);
    }

    void setColour(const QColor& colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour = Qt::blue;
};

// What the X server shows at the middle of `widget`.
QColor onScreen(QWidget* widget)
{
    const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
    return widget->screen()->grabWindow(widget->window()->winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// A window as the chat has it: a field beside a stack of panes, one of them a web page.
struct Window {
    QWidget window;
    QLineEdit* beside = new QLineEdit(&window);
    QStackedWidget* panes = new QStackedWidget(&window);
    QLineEdit* field = new QLineEdit(panes);
    QWebEngineView* page = new QWebEngineView(panes);

    Window()
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(beside);
        column->addWidget(panes, 1);
        panes->addWidget(field);
        panes->addWidget(page);
        window.resize(480, 360);
    }

    // Shows the page until it has drawn, so that the window composes.
    bool showPage()
    {
        QSignalSpy loaded(page, &QWebEngineView::loadFinished);
        panes->setCurrentWidget(page);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        page->setHtml(QStringLiteral("<body style='background:#f0f'>A page</body>"));
        if (!loaded.wait(20000) || !QTest::qWaitFor([this] { return QVWindowComposition::composes(&window); }, 20000))
            return false;
        keepGLDriversLoaded();
        return true;
    }
};

} // namespace

class TestQVWindowComposition final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Once the page is off screen, however it went, the window stops composing
    // its repaints; the page back on screen brings composition back before
    // its first paint, with the rest of the window repainted too.
    void composesOnlyWhileAPageIsOnScreen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("another pane") << u"pane"_qs;
        QTest::newRow("the view hidden") << u"view"_qs;
        QTest::newRow("its panes hidden") << u"panes"_qs;
        QTest::newRow("the window hidden") << u"window"_qs;
    }

    void composesOnlyWhileAPageIsOnScreen()
    {
        QFETCH(QString, how);
        QVWindowComposition composition;
        Window w;
        QVERIFY(w.showPage());

        const auto hide = [&] {
            if (how == u"pane")
                w.panes->setCurrentWidget(w.field);
            else if (how == u"view")
                w.page->hide();
            else if (how == u"panes")
                w.panes->hide();
            else
                w.window.hide();
        };
        const auto show = [&] {
            if (how == u"pane")
                w.panes->setCurrentWidget(w.page);
            else if (how == u"view")
                w.page->show();
            else if (how == u"panes")
                w.panes->show();
            else
                w.window.show();
        };

        hide();
        QTRY_VERIFY(!QVWindowComposition::composes(&w.window));

        // The field beside was drawn without composition meanwhile: it is
        // painted again for the composed picture.
        PaintCounter paints;
        w.beside->installEventFilter(&paints);
        show();
        QVERIFY(QVWindowComposition::composes(&w.window));
        QTRY_VERIFY(paints.count > 0);

        // Hidden and shown within one turn: nothing changes (a window shown
        // again is repainted by the desktop anyway).
        QCoreApplication::processEvents();
        paints.count = 0;
        hide();
        show();
        QCoreApplication::processEvents();
        QVERIFY(QVWindowComposition::composes(&w.window));
        if (how != u"window")
            QCOMPARE(paints.count, 0);
    }

    // Beside a page on screen, a small repaint away from it (a caret's blink)
    // reaches the screen without composing the whole window; the window's
    // next composed picture, for a new frame of the page, still has it.
    void aSmallRepaintBesideAPageIsFlushedAlone()
    {
        QVWindowComposition composition;
        Window w;
        auto* swatch = new Swatch(&w.window);
        w.window.layout()->addWidget(swatch);
        QVERIFY(w.showPage());
        // The page settles: no frame for a while.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const qint64 composed = QVWindowComposition::lastComposed(&w.window);
                QTest::qWait(300);
                return QVWindowComposition::lastComposed(&w.window) == composed;
            },
            20000));

        const qint64 composed = QVWindowComposition::lastComposed(&w.window);
        swatch->setColour(Qt::red);
        QTRY_COMPARE(onScreen(swatch), QColor(Qt::red));
        QCOMPARE(QVWindowComposition::lastComposed(&w.window), composed);

        w.page->page()->runJavaScript(QStringLiteral("document.body.style.background = '#0f0'"));
        QTRY_COMPARE(onScreen(w.page), QColor(Qt::green));
        QVERIFY(QVWindowComposition::lastComposed(&w.window) != composed);
        QCOMPARE(onScreen(swatch), QColor(Qt::red));

        // A larger repaint composes.
        const qint64 before = QVWindowComposition::lastComposed(&w.window);
        w.beside->setText(QStringLiteral("A whole field"));
        QTRY_VERIFY(QVWindowComposition::lastComposed(&w.window) != before);
    }

    // With a second page on screen the window keeps composing; a window that
    // never held a page is left as it is.
    void anotherPageOnScreenKeepsComposition()
    {
        QVWindowComposition composition;
        Window w;
        auto* second = new QWebEngineView(&w.window);
        w.window.layout()->addWidget(second);
        QSignalSpy loaded(second, &QWebEngineView::loadFinished);
        second->setHtml(QStringLiteral("<body>Second</body>"));
        QVERIFY(w.showPage());
        QVERIFY(loaded.count() > 0 || loaded.wait(20000));

        w.panes->setCurrentWidget(w.field);
        QTest::qWait(50);
        QVERIFY(QVWindowComposition::composes(&w.window));
        second->hide();
        QTRY_VERIFY(!QVWindowComposition::composes(&w.window));

        QWidget plain;
        auto* field = new QLineEdit(&plain);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        field->hide();
        field->show();
        QTest::qWait(20);
        QVERIFY(!QVWindowComposition::composes(&plain));
    }
};

QTEST_MAIN(TestQVWindowComposition)
#include "tst_qvwindowcomposition.moc"
