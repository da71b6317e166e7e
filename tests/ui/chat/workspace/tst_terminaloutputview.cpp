#include "ui/chat/workspace/terminaloutputview.h"
#include "ui/theme/qvscrollbars.h"

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool splitsACharacter(const QString& text)
{
    return !text.isEmpty() && (text.front().isLowSurrogate() || text.back().isHighSurrogate());
}

} // namespace

class TestTerminalOutputView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The app's style, whose scroll bars the views take.
    void initTestCase() { QVScrollBars::install(); }

    // The dark theme's thin bars, not the stock light ones with arrow buttons.
    void scrollBarsAreTheThemesOwn()
    {
        TerminalOutputView view;
        QStyleOptionSlider option;
        option.initFrom(view.verticalScrollBar());
        QVERIFY(view.verticalScrollBar()->style()->pixelMetric(QStyle::PM_ScrollBarExtent, &option) < 10);
        option.orientation = Qt::Vertical;
        option.rect = QRect(0, 0, 7, 300);
        option.maximum = 100;
        option.pageStep = 10;
        const QRect arrow = view.verticalScrollBar()->style()->subControlRect(
            QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, view.verticalScrollBar());
        QVERIFY(arrow.isEmpty());
    }

    // The view paints its text itself; screen readers reach it only through this.
    void screenReadersReadTheOutput()
    {
        TerminalOutputView view;
        view.setAccessibleName(QStringLiteral("Terminal output"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Terminal);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Terminal output"));
        QVERIFY(accessible->state().readOnly);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->characterCount(), 0);

        view.setText(QStringLiteral("$ echo journey\n"));
        view.append(QStringLiteral("jour"));
        view.append(QStringLiteral("ney\n\u00e9t\u00e9"));
        const QString all = QStringLiteral("$ echo journey\njourney\n\u00e9t\u00e9");
        QCOMPARE(text->characterCount(), int(all.size()));
        QCOMPARE(text->text(0, text->characterCount()), all);
        QCOMPARE(text->text(15, 22), QStringLiteral("journey"));
        // Out-of-range offsets are clamped, as readers ask for "to the end" in different ways.
        QCOMPARE(text->text(23, 1000), QStringLiteral("\u00e9t\u00e9"));
        QCOMPARE(text->text(-5, 1), QStringLiteral("$"));
        QCOMPARE(text->cursorPosition(), int(all.size()));

        view.setText(QString());
        QCOMPARE(text->characterCount(), 0);
        QCOMPARE(text->text(0, -1), QString());
    }

    // Output with NUL and other control bytes: a reader gets the text that
    // follows them too (a NUL ends a string on its way to the reader), each
    // character in its place.
    void screenReadersReadPastControlBytes_data()
    {
        QTest::addColumn<QByteArray>("noise");
        QTest::newRow("one NUL") << QByteArray("before\0after", 12);
        QTest::newRow("NUL last") << QByteArray("line\0", 5);
        QByteArray random(300 * 1024, Qt::Uninitialized);
        quint32 state = 72;
        for (char& c : random) {
            state = state * 1664525u + 1013904223u;
            c = char(state >> 24);
        }
        QTest::newRow("300 KB of random bytes") << random;
    }
    void screenReadersReadPastControlBytes()
    {
        QFETCH(QByteArray, noise);
        TerminalOutputView view;
        const QString noiseText = QString::fromUtf8(noise);
        QVERIFY(noiseText.contains(QChar(0)));
        view.setText(noiseText);
        view.append(QStringLiteral("\nthe line that follows\n"));
        QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&view)->textInterface();
        const QString read = text->text(0, -1);
        QCOMPARE(read.size(), qsizetype(text->characterCount()));
        QVERIFY(!read.contains(QChar(0)));
        QVERIFY(read.endsWith(QStringLiteral("\nthe line that follows\n")));
        QVERIFY(QString::fromUtf8(read.toUtf8().constData()).endsWith(QStringLiteral("the line that follows\n")));
    }

    // A line wraps where its characters fill the columns: a wide character
    // takes two, a combining mark none, an emoji is never cut in two.
    void wrapsByDisplayWidth_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("cells");
        QTest::newRow("ascii") << u"a"_s << 1;
        QTest::newRow("cjk") << u"\u6F22"_s << 2;
        QTest::newRow("hangul") << u"\uD55C"_s << 2;
        QTest::newRow("emoji") << u"\U0001F600"_s << 2;
        QTest::newRow("combining acute") << u"e\u0301"_s << 1;
        QTest::newRow("astral letter") << u"\U0001D400"_s << 1;
    }
    void wrapsByDisplayWidth()
    {
        QFETCH(QString, piece);
        QFETCH(int, cells);
        TerminalOutputView view;
        view.resize(400, 300);
        view.show();
        const int columns = view.columns();
        QVERIFY(columns > 4);
        view.setText(piece.repeated(columns));
        const int perRow = columns / cells;
        QCOMPARE(view.rowCount(), (columns + perRow - 1) / perRow);
        // One cell short of the end: a wide character moves to the next row whole.
        view.setText(u"a"_s.repeated(columns - 1) + piece + u"b"_s);
        QCOMPARE(view.rowCount(), 2);
    }

    // Selecting with the mouse takes whole characters: row by row, what is
    // copied never holds half of one.
    void selectsWholeCharacters()
    {
        TerminalOutputView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int columns = view.columns();
        view.setText(u"a"_s.repeated(columns - 1) + u"\U0001F600\U0001F600x\n"_s + u"\U0001F600"_s.repeated(columns));
        const QFontMetricsF metrics(view.font());
        const int lineHeight = qCeil(metrics.lineSpacing());
        QWidget* viewport = view.viewport();
        for (qsizetype row = 0; row < view.rowCount(); ++row) {
            const int y = 12 + int(row) * lineHeight + lineHeight / 2;
            for (int x = 12; x < viewport->width(); x += 3) {
                QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(x, y));
                QMouseEvent move(QEvent::MouseMove, QPointF(viewport->width() - 2, y),
                    viewport->mapToGlobal(QPointF(viewport->width() - 2, y)), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
                QApplication::sendEvent(viewport, &move);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 2, y));
                QVERIFY2(!splitsACharacter(view.selectedText()), qPrintable(u"row %1 x %2"_s.arg(row).arg(x)));
            }
        }
    }
};

QTEST_MAIN(TestTerminalOutputView)
#include "tst_terminaloutputview.moc"
