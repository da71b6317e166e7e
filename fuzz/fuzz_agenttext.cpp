#include "chat/chatmarkdown.h"
#include "chat/chattoolclassifier.h"
#include "chat/chaturldetector.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

// An agent's message text as the chat shows it: cut at its fences, the prose
// read into blocks and inline runs, the addresses found in it; its first line
// also stands for a tool's name and the rest for the tool's summary.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    for (const ChatMarkdown::Segment& segment : ChatMarkdown::segments(text)) {
        if (segment.text.size() > text.size())
            __builtin_trap();
        if (segment.kind == ChatMarkdown::Segment::Kind::Code) {
            if (segment.language && (segment.language->isEmpty() || !ChatMarkdown::isLanguage(*segment.language)))
                __builtin_trap();
            continue;
        }
        for (const ChatMarkdown::ProseBlock& block : ChatMarkdown::proseBlocks(segment.text)) {
            if (block.kind == ChatMarkdown::ProseBlock::Kind::Heading && (block.level < 1 || block.level > 6))
                __builtin_trap();
            const QList<ChatMarkdown::InlineRun> runs = ChatMarkdown::inlineRuns(block.text);
            // Markup is only ever taken away from what is shown.
            if (ChatMarkdown::plainText(runs).size() > block.text.size())
                __builtin_trap();
            for (const ChatMarkdown::InlineRun& run : runs) {
                if (!run.link.isEmpty())
                    ChatMarkdown::isOpenableLink(QUrl(run.link));
                ChatMarkdown::isolatedBidi(run.text);
            }
        }
    }

    // A Markdown file's preview: its tables as monospaced blocks, read like any text.
    const QString withTables = ChatMarkdown::tablesAsCodeBlocks(text);
    if (withTables.isEmpty() != text.isEmpty())
        __builtin_trap();
    ChatMarkdown::segments(withTables);

    // What is shown of a giant text, and of an action under review.
    const qsizetype fold = ChatMarkdown::foldPoint(text, 4096, 8);
    if (fold < 0 || fold > text.size() || (fold < text.size() && fold > 4096))
        __builtin_trap();
    ChatMarkdown::withVisibleControls(text);

    for (const QUrl& url : ChatURLDetector::explicitURLs(text)) {
        const QString scheme = url.scheme().toLower();
        if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
            __builtin_trap();
    }

    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    ChatToolClassifier::classify(text.left(lineFeed), lineFeed < 0 ? QString() : text.mid(lineFeed + 1));
    return 0;
}
