/*
 * Installs the palette once, then builds several kinds of scrolling view in a plain window or a
 * dialog and measures both of their scroll bars. Each data row carries a factory that makes the
 * view inside the window it is given. The bars are judged by what their own style answers for a
 * fixed option and by their size hints, so a bar counts even when its view has nothing to scroll.
 */
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

using Make = std::function<QAbstractScrollArea*(QWidget* window)>;

// A bar as its view lays it out: long enough that a stock style would give it arrow buttons.
QStyleOptionSlider optionOf(const QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    // A fixed rectangle instead of the bar's own geometry, which may be tiny or unset while the
    // bar is hidden.
    option.rect = bar->orientation() == Qt::Vertical ? QRect(0, 0, 7, 300) : QRect(0, 0, 300, 7);
    option.maximum = 100;
    option.pageStep = 10;
    option.subControls = QStyle::SC_All;
    return option;
}

} // namespace

// Lets a factory travel through a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Make)

// The thin bars are the theme's: every scrolling view takes them, in a
// window, a dialog or an editor, with or without a style sheet of its own,
// without a call of its own.
class TestQVScrollBars final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Comes before any view is made, so every row starts with the theme in place.
    void initTestCase() { QVPalette::install(); }

    void everyScrollingViewHasThinBars_data()
    {
        QTest::addColumn<Make>("make");
        QTest::addColumn<bool>("inDialog");
        const auto scrollArea = [](QWidget* window) {
            auto* area = new QScrollArea(window);
            area->setWidget(new QWidget);
            // Far larger than the 160 by 120 window, so the content overflows both ways.
            area->widget()->setMinimumSize(2000, 2000);
            return area;
        };
        const auto list = [](QWidget* window) {
            auto* view = new QListView(window);
            view->setModel(new QStringListModel(QStringList(200, u"row"_s), view));
            // A sheet of its own makes Qt put its style sheet style around the view, which could
            // bring back bars of stock width.
            view->setStyleSheet(u"QListView { background: transparent; }"_s);
            return view;
        };
        const auto editor = [](QWidget* window) {
            auto* edit = new QPlainTextEdit(window);
            // Without this the 400 characters would wrap and leave nothing to scroll sideways.
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            edit->setPlainText(QString(400, u'x') + QString(200, u'\n'));
            return edit;
        };
        const auto text = [](QWidget* window) {
            auto* browser = new QTextBrowser(window);
            browser->setPlainText(QString(200, u'\n'));
            return browser;
        };
        // No model, so nothing overflows. The bars exist all the same and are measured.
        const auto table = [](QWidget* window) { return new QTableView(window); };
        QTest::newRow("page scroll area") << Make(scrollArea) << false;
        QTest::newRow("list with a style sheet of its own") << Make(list) << false;
        QTest::newRow("narrow editor") << Make(editor) << false;
        QTest::newRow("text in a dialog") << Make(text) << true;
        QTest::newRow("editor in a dialog") << Make(editor) << true;
        QTest::newRow("table") << Make(table) << false;
    }
    void everyScrollingViewHasThinBars()
    {
        QFETCH(Make, make);
        QFETCH(bool, inDialog);
        // Owns the layout and the view too, as both are made with the window as parent.
        const std::unique_ptr<QWidget> window(inDialog ? new QDialog : new QWidget);
        auto* layout = new QVBoxLayout(window.get());
        QAbstractScrollArea* view = make(window.get());
        layout->addWidget(view);
        window->resize(160, 120);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        for (QScrollBar* bar : { view->horizontalScrollBar(), view->verticalScrollBar() }) {
            const QStyleOptionSlider option = optionOf(bar);
            // Asked of the bar and not of the application, since a view's own sheet can give its
            // bars another style.
            QStyle* style = bar->style();
            QVERIFY2(style->pixelMetric(QStyle::PM_ScrollBarExtent, &option, bar) < 10,
                qPrintable(u"extent %1"_s.arg(style->pixelMetric(QStyle::PM_ScrollBarExtent, &option, bar))));
            for (const QStyle::SubControl arrow : { QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine })
                QVERIFY(style->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar).isEmpty());
            // Thickness is measured across the bar: the width of a vertical one, the height of a
            // horizontal one.
            const int thickness
                = bar->orientation() == Qt::Vertical ? bar->sizeHint().width() : bar->sizeHint().height();
            QVERIFY2(thickness < 10, qPrintable(u"thickness %1"_s.arg(thickness)));
        }
    }
};

QTEST_MAIN(TestQVScrollBars)
#include "tst_qvscrollbars.moc"
