#include "chat/files/workspaceeditortext.h"
#include "chat/files/workspacesyntax.h"
#include "chat/files/workspacetextcodec.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

namespace {

using WorkspaceSyntax::Run;

// Runs in text order, apart, non-empty and inside a text of `length`.
void checkRuns(const QList<Run>& runs, qsizetype length)
{
    qsizetype end = 0;
    for (const Run& run : runs) {
        if (run.start < end || run.length <= 0 || run.start + run.length > length)
            __builtin_trap();
        end = run.start + run.length;
    }
}

} // namespace

// A file of the user's project opened in the editor: an unchanged text
// saves byte for byte, its colouring stays inside the text also after an
// edit, and the status bar's counts agree with each other. The first three
// bytes also pick the edit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    const auto decoded = WorkspaceTextCodec::decode(bytes);
    if (!decoded)
        return 0;
    const auto encoded = WorkspaceTextCodec::encode(decoded->text, decoded->byteOrderMark);
    if (!encoded || encoded.value() != bytes)
        __builtin_trap();

    const QString& text = decoded->text;
    const qsizetype n = text.size();
    for (const QString& extension : { QStringLiteral("swift"), QStringLiteral("json"), QStringLiteral("md") }) {
        QList<Run> runs = WorkspaceSyntax::runs(text, extension);
        checkRuns(runs, n);
        if (size >= 3) {
            const qsizetype position = quint8(data[0]) * n / 255;
            const qsizetype removed = std::min<qsizetype>(quint8(data[1]) % 16, n - position);
            const qsizetype added = quint8(data[2]) % 16;
            WorkspaceSyntax::shift(runs, position, removed, added);
            checkRuns(runs, n - removed + added);
        }
    }

    const qsizetype lines = WorkspaceEditorText::lineCount(text);
    const qsizetype characters = WorkspaceEditorText::characterCount(text);
    if (characters > n || (n > 0 && characters < 1))
        __builtin_trap();
    const WorkspaceEditorPosition end = WorkspaceEditorText::position(text, n);
    if (end.line != lines || end.column < 1 || end.column > n + 1)
        __builtin_trap();
    WorkspaceEditorText::dominantLineEnding(text);
    return 0;
}
