#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatcodeblockview.h"
#include "ui/chat/chatcopybutton.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chatfilechangeblock.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/chat/chattextview.h"
#include "ui/chat/chattoolcallblock.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using ChatMarkdown::Presentation;

class TestChatBlockViews final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void codeBlockHeadersAndCopy_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("copied");
        QTest::newRow("only a fence") << QStringLiteral("```") << QStringLiteral("CODE") << QStringLiteral(" ")
                                      << QString();
        QTest::newRow("header while streaming")
            << QStringLiteral("```json") << QStringLiteral("JSON") << QStringLiteral(" ") << QString();
        QTest::newRow("source keeps its line feed for Copy")
            << QStringLiteral("```sh\nmake\n```") << QStringLiteral("SH") << QStringLiteral("make")
            << QStringLiteral("make\n");
        QTest::newRow("CRLF header still names the language")
            << QStringLiteral("```py\r\nprint(1)\r\n```") << QStringLiteral("PY") << QStringLiteral("print(1)")
            << QStringLiteral("print(1)\n");
    }
    void codeBlockHeadersAndCopy()
    {
        QFETCH(QString, text);
        QFETCH(QString, header);
        QFETCH(QString, shown);
        QFETCH(QString, copied);
        ChatMarkdownView view(Presentation::Chat);
        view.setText(text);
        QCOMPARE(view.segmentViews().size(), 1);
        auto* code = qobject_cast<ChatCodeBlockView*>(view.segmentViews().first());
        QVERIFY(code);
        QCOMPARE(code->headerText(), header);
        QCOMPARE(code->codeView()->toPlainText(), shown);
        auto* copy = code->findChild<ChatCopyButton*>();
        QVERIFY(copy);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        copy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
        QVERIFY(copy->isCopied());
        QTRY_VERIFY_WITH_TIMEOUT(!copy->isCopied(), 4000);
    }

    void growingTextKeepsItsSegmentViews()
    {
        ChatMarkdownView view(Presentation::Chat);
        view.setText(QStringLiteral("Intro\n```c\nint x;\n```\nThen"));
        QCOMPARE(view.segmentViews().size(), 3);
        QPointer<QWidget> intro = view.segmentViews().at(0);
        QPointer<QWidget> code = view.segmentViews().at(1);
        QPointer<QWidget> tail = view.segmentViews().at(2);
        view.setText(QStringLiteral("Intro\n```c\nint x;\n```\nThen more\n```"));
        QCOMPARE(view.segmentViews().size(), 4);
        QCOMPARE(view.segmentViews().at(0), intro.data());
        QCOMPARE(view.segmentViews().at(1), code.data());
        QCOMPARE(view.segmentViews().at(2), tail.data());
        QCOMPARE(qobject_cast<ChatTextView*>(tail.data())->toPlainText(), QStringLiteral("Then more"));
    }

    void proseIsBuiltFromRunsNotHtml()
    {
        ChatTextView view(Presentation::Chat);
        view.setMarkdownSource(QStringLiteral("<b>not bold</b> and **bold**\r\nnext line"));
        // One paragraph with a line break in it.
        QCOMPARE(view.document()->blockCount(), 1);
        QCOMPARE(view.toPlainText(), QStringLiteral("<b>not bold</b> and bold\nnext line"));
        QTextBlock block = view.document()->firstBlock();
        bool sawBold = false;
        for (const QTextLayout::FormatRange& range : block.textFormats()) {
            const QString piece = block.text().mid(range.start, range.length);
            if (piece.contains(QStringLiteral("<b>")))
                QVERIFY(range.format.fontWeight() < QFont::DemiBold);
            if (piece == QLatin1String("bold"))
                sawBold = range.format.fontWeight() >= QFont::DemiBold;
        }
        QVERIFY(sawBold);
    }

    void longOutputScrollsInsideItsCap()
    {
        QStringList lines;
        for (int i = 0; i < 200; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        ChatPlainTextView view(ChatBlockStyle::monospace(10), Qt::white, 12, 220);
        view.resize(400, 100);
        view.setText(lines.join(QLatin1Char('\n')));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.height() <= 220 + view.horizontalScrollBar()->sizeHint().height());
        QCOMPARE(view.lineCount(), 200);
        QVERIFY(view.verticalScrollBar()->maximum() > 0);
        // Wide lines never wrap.
        QCOMPARE(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    }

    void diffLinesAreColouredAndMissingDiffsSaySo()
    {
        ChatFileChangeBlock block;
        block.setChange({ QStringLiteral("src/a.c"), QStringLiteral("modified"),
            QStringLiteral("--- a/src/a.c\n+++ b/src/a.c\n@@ -1 +1 @@\n-old\n+new\n") });
        QCOMPARE(block.statusLabel(), QStringLiteral("Modified"));
        block.disclosure()->setExpanded(true);
        ChatPlainTextView* diff = block.diffView();
        QVERIFY(diff);
        QCOMPARE(diff->lineCount(), 6);
        const auto colourOf = [diff](int line) {
            const QTextBlock textBlock = diff->document()->findBlockByNumber(line);
            for (const QTextLayout::FormatRange& range : textBlock.layout()->formats()) {
                if (range.format.hasProperty(QTextFormat::ForegroundBrush))
                    return range.format.foreground().color();
            }
            return QColor();
        };
        // The highlighter colours lines from the event loop.
        QTRY_VERIFY(colourOf(3).isValid());
        QCOMPARE(colourOf(0), QColor());
        QCOMPARE(colourOf(2).rgb(), ChatBlockStyle::color(ChatBlockStyle::Tone::Accent).rgb());
        QCOMPARE(colourOf(3).rgb(), ChatBlockStyle::color(ChatBlockStyle::Tone::Red).rgb());
        QCOMPARE(colourOf(4).rgb(), ChatBlockStyle::color(ChatBlockStyle::Tone::Green).rgb());

        // Updating the change keeps the block open.
        block.setChange({ QStringLiteral("src/a.c"), QStringLiteral("created"), QString() });
        QVERIFY(block.disclosure()->isExpanded());
        QCOMPARE(block.statusLabel(), QStringLiteral("Created"));
        QVERIFY(!diff->isVisibleTo(&block));
        const QList<QLabel*> labels = block.findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [&block](QLabel* label) {
            return label->text() == ChatFileChangeBlock::noDiffText() && label->isVisibleTo(&block);
        }));
    }

    void toolCallWithEmptyResultShowsNoResult()
    {
        ChatToolCallBlock block;
        block.setCall({ QStringLiteral("t"), QStringLiteral("Bash"), QStringLiteral("ls"), ToolCallStatus::Completed,
            QString(), std::nullopt });
        QCOMPARE(block.statusLabel(), QStringLiteral("Done"));
        block.disclosure()->setExpanded(true);
        const QList<ChatPlainTextView*> results = block.findChildren<ChatPlainTextView*>();
        QCOMPARE(results.size(), 1);
        QVERIFY(results.first()->isHidden());
        block.setCall({ QStringLiteral("t"), QStringLiteral("Bash"), QStringLiteral("ls"), ToolCallStatus::Completed,
            QStringLiteral("a\nb"), std::nullopt });
        QVERIFY(!results.first()->isHidden());
        QCOMPARE(results.first()->toPlainText(), QStringLiteral("a\nb"));
    }
};

QTEST_MAIN(TestChatBlockViews)
#include "tst_chatblockviews.moc"
