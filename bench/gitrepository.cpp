// Generates the repository the Git pane's benchmark runs on: a history of
// --commits commits (default 50,000, written through git fast-import), a tree
// whose --modified tracked files (default 15,000) are changed in the working
// tree, --untracked new files (default 5,000), and one tracked file whose
// working-tree version differs on every line, giving a diff of about 5 MB.
//
// Usage: bench_gitrepository --out DIR [--commits N] [--modified N] [--untracked N]

#include "benchargs.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

namespace {

// Writes the whole history as one fast-import stream in memory, pipes it to git, checks the result
// out, and then changes the working tree without committing. The order matters: the forced
// checkout would undo changes made to tracked files before it. trackedPath names the files both in
// the first commit and in the later edits, so the two loops meet the same files. data() frames
// each message and file body with its length in bytes, which is how fast-import knows where it
// ends.
QByteArray data(const QByteArray& bytes) { return "data " + QByteArray::number(bytes.size()) + '\n' + bytes + '\n'; }

// Two hundred files to a folder: 450 gives src/module2/file450.txt.
QString trackedPath(int i) { return QStringLiteral("src/module%1/file%2.txt").arg(i / 200).arg(i); }

// Stops at the first line that reaches 2500 KiB; the reserve leaves room for that last line. The
// marker stands in every line and is one byte wide, so versions 'a' and 'b' have equal line counts
// and no line in common.
QByteArray bigFile(char marker)
{
    QByteArray text;
    text.reserve(2600 * 1024);
    for (int line = 0; text.size() < 2500 * 1024; ++line)
        text += "line " + QByteArray::number(line) + ' ' + marker
            + " of the generated file, padded to a typical width\n";
    return text;
}

bool git(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    if (!input.isEmpty()) {
        process.write(input);
        // Closing the channel gives git the end of input; fast-import reads until then.
        process.closeWriteChannel();
    }
    // No time limit, since importing a long history can take more than the default 30 seconds.
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(
            stderr, "git %s: %s\n", qPrintable(arguments.join(u' ')), process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString out;
    int commits = 50000;
    int modified = 15000;
    int untracked = 5000;
    const BenchArgs args(app.arguments());
    out = args.text("--out", out);
    commits = args.toInt("--commits", commits);
    modified = args.toInt("--modified", modified);
    untracked = args.toInt("--untracked", untracked);
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: bench_gitrepository --out DIR [--commits N] [--modified N] [--untracked N]\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    QDir().mkpath(out);
    if (!git(out, { QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main") }))
        return 1;

    QByteArray stream;
    // The mark is the commit's number, so the next commit can name its parent as ":n-1".
    const auto header = [&](int mark, qint64 when) {
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(mark) + '\n';
        stream += "author Bench Author <bench@example.invalid> " + QByteArray::number(when) + " +0000\n";
        stream += "committer Bench Author <bench@example.invalid> " + QByteArray::number(when) + " +0000\n";
    };
    const qint64 start = 1700000000;
    header(1, start);
    stream += data("Initial tree");
    for (int i = 0; i < modified; ++i)
        stream
            += "M 100644 inline " + trackedPath(i).toUtf8() + '\n' + data("original " + QByteArray::number(i) + '\n');
    stream += "M 100644 inline big/generated.txt\n" + data(bigFile('a'));
    // Commit 1 has no parent and holds all the tracked files; each later one rewrites one of 100
    // small logs, so the tree stays small however long the history. Commit 250 writes
    // history/log50.txt.
    for (int n = 2; n <= commits; ++n) {
        header(n, start + n * 60);
        stream += data("Change number " + QByteArray::number(n));
        stream += "from :" + QByteArray::number(n - 1) + '\n';
        stream += "M 100644 inline history/log" + QByteArray::number(n % 100) + ".txt\n"
            + data("entry " + QByteArray::number(n) + '\n');
    }
    if (!git(out, { QStringLiteral("fast-import"), QStringLiteral("--quiet") }, stream))
        return 1;
    // fast-import fills the object store and the branch but leaves the index and working tree
    // empty; without -f, git would take the absent files for deletions and keep them so.
    if (!git(out, { QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("main") }))
        return 1;

    // Appending changes the size as well as the content: file 7 now holds "original 7" and
    // "changed".
    for (int i = 0; i < modified; ++i) {
        QFile file(out + u'/' + trackedPath(i));
        if (file.open(QIODevice::Append))
            file.write("changed\n");
    }
    for (int i = 0; i < untracked; ++i) {
        const QString path = out + QStringLiteral("/new/batch%1/untracked%2.txt").arg(i / 250).arg(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("new\n");
    }
    QFile big(out + QStringLiteral("/big/generated.txt"));
    if (big.open(QIODevice::WriteOnly | QIODevice::Truncate))
        big.write(bigFile('b'));
    std::printf("generated %s: %d commits, %d modified, %d untracked files in %.1f s\n", qPrintable(out), commits,
        modified, untracked, timer.elapsed() / 1000.0);
    return 0;
}
