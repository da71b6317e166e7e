#include "support/motiontesting.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvnumerictext.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractAnimation>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A label as the pages make them, shown, with `text` settled in it.
std::unique_ptr<QLabel> shownLabel(const QString& text)
{
    QFont font;
    font.setPixelSize(16);
    std::unique_ptr<QLabel> label(QVLabels::make(text, font, Qt::black));
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::white);
    label->setPalette(palette);
    label->setFixedSize(160, 40);
    label->show();
    if (!QTest::qWaitForWindowExposed(label.get()))
        return nullptr;
    return label;
}

// The rows of the picture that carry ink.
QPair<int, int> inkRows(const QImage& image)
{
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 250) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return { top, bottom };
}

} // namespace

class TestQVNumericText final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(startMotion()); }
    void cleanup() { QVERIFY(endMotion()); }

    void aChangeRollsInAndSettles_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<bool>("moves");

        QTest::newRow("count up") << u"3 working"_s << u"4 working"_s << false << true;
        QTest::newRow("more digits") << u":998"_s << u":1002"_s << false << true;
        QTest::newRow("words change too") << u"1 project running"_s << u"2 projects running"_s << false << true;
        QTest::newRow("reduce motion: at once") << u"3 working"_s << u"4 working"_s << true << false;
        QTest::newRow("first text: at once") << QString() << u"4 working"_s << false << false;
        QTest::newRow("same text: nothing") << u"4 working"_s << u"4 working"_s << false << false;
    }
    void aChangeRollsInAndSettles()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, reduce);
        QFETCH(bool, moves);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        auto label = shownLabel(from);
        QVERIFY(label);

        QVNumericText::setText(label.get(), to);
        // Readers and screen readers get the new text at once.
        QCOMPARE(label->text(), to);
        QVNumericText* transition = QVNumericText::of(label.get());
        QVERIFY(transition);
        QCOMPARE(transition->running(), moves);
        QCOMPARE(transition->text(), to);
        if (moves) {
            QCOMPARE(transition->previousText(), from);
            QCOMPARE(transition->progress(), 0.0);
            QVERIFY(anyAnimationRuns(label.get()));
        }
        QTRY_VERIFY(!transition->running());
        QVERIFY(transition->previousText().isEmpty());
        QVERIFY(!anyAnimationRuns(label.get()));

        // Settled, the label paints exactly as a plain one with the new text.
        auto plain = shownLabel(to);
        QVERIFY(plain);
        QCOMPARE(label->grab().toImage(), plain->grab().toImage());
    }

    // Caught in the middle, the old figure rolls up and the new one rises
    // from below, so ink reaches above and below the settled line; the
    // characters both texts share stand still.
    void aMiddleFrameShowsBothFigures()
    {
        auto label = shownLabel(u"12 ports"_s);
        QVERIFY(label);
        auto settled = shownLabel(u"19 ports"_s);
        QVERIFY(settled);
        const QImage end = settled->grab().toImage();

        QVMotion::stopClockAt(40);
        QVNumericText::setText(label.get(), u"19 ports"_s);
        QVNumericText* transition = QVNumericText::of(label.get());
        QVERIFY(transition->running());
        QVERIFY(transition->progress() > 0.1 && transition->progress() < 0.9);
        QVERIFY(!anyAnimationRuns(label.get())); // a stopped clock holds the frame without a timer
        const QImage middle = label->grab().toImage();

        const auto [endTop, endBottom] = inkRows(end);
        const auto [midTop, midBottom] = inkRows(middle);
        QVERIFY2(midTop < endTop && midBottom > endBottom,
            qPrintable(u"settled %1..%2, middle %3..%4"_s.arg(endTop).arg(endBottom).arg(midTop).arg(midBottom)));

        // "1" and " ports" are where they end, unchanged.
        QFont font = label->font();
        const QFontMetrics metrics(font);
        const int one = metrics.horizontalAdvance(u"1"_s);
        const int changing = metrics.horizontalAdvance(u"12"_s);
        QCOMPARE(middle.copy(0, 0, one - 1, 40), end.copy(0, 0, one - 1, 40));
        QCOMPARE(
            middle.copy(changing + 1, 0, 160 - changing - 1, 40), end.copy(changing + 1, 0, 160 - changing - 1, 40));
    }

    // A change during a change starts from the text that was coming in.
    void aSecondChangeReplacesTheFirst()
    {
        auto label = shownLabel(u"1"_s);
        QVERIFY(label);
        QVNumericText::setText(label.get(), u"2"_s);
        QVNumericText::setText(label.get(), u"3"_s);
        QVNumericText* transition = QVNumericText::of(label.get());
        QCOMPARE(transition->previousText(), u"2"_s);
        QCOMPARE(transition->progress(), 0.0);
        QTRY_VERIFY(!transition->running());
        QCOMPARE(label->text(), u"3"_s);
    }

    // Text given to the label directly since the last transition is what the
    // next one rolls away, not the transition's stale copy.
    void aTextSetDirectlyIsWhatRollsAway()
    {
        auto label = shownLabel(u"1"_s);
        QVERIFY(label);
        QVNumericText::setText(label.get(), u"2"_s);
        QVNumericText* transition = QVNumericText::of(label.get());
        QTRY_VERIFY(!transition->running());
        label->setText(u"5"_s);
        QVNumericText::setText(label.get(), u"6"_s);
        QCOMPARE(transition->previousText(), u"5"_s);
        QTRY_VERIFY(!transition->running());
        QCOMPARE(label->text(), u"6"_s);
    }
};

QTEST_MAIN(TestQVNumericText)
#include "tst_qvnumerictext.moc"
