/*
 * Runs the real git in throwaway repositories below one temporary folder and builds the states the
 * suites need, such as diverged branches, a refusing hook or files that bring warnings. The
 * constructor first points the process environment at a private configuration, which later git
 * calls inherit. The repository builders go through git(), which keeps the error of its latest
 * run, while the static helpers work without the fixture's state.
 */
#include "gitfixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

GitFixture::GitFixture()
{
    const QString home = path(u"home"_s);
    QDir().mkpath(home);
    QDir().mkpath(path(u"data"_s));
    QDir().mkpath(path(u"config"_s));
    // These must be set before the first git() call: it writes with --global and would otherwise
    // change the configuration of whoever runs the suite. They hold for the whole process, so git
    // started by the code under test sees them as well.
    qputenv("HOME", QFile::encodeName(home));
    qputenv("GIT_CONFIG_GLOBAL", QFile::encodeName(home + u"/.gitconfig"_s));
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("XDG_DATA_HOME", QFile::encodeName(path(u"data"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(u"config"_s)));
    git(home, { u"config"_s, u"--global"_s, u"user.name"_s, u"Test User"_s });
    git(home, { u"config"_s, u"--global"_s, u"user.email"_s, u"test@example.invalid"_s });
    git(home, { u"config"_s, u"--global"_s, u"init.defaultBranch"_s, u"main"_s });
    // By default git refuses local paths for the clones that a submodule update starts; this
    // allows them.
    git(home, { u"config"_s, u"--global"_s, u"protocol.file.allow"_s, u"always"_s });
}

QString GitFixture::git(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProgram(u"/usr/bin/git"_s);
    process.setArguments(arguments);
    // The fixture's commits are by its own user, whoever runs the suite.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables would win over the user.name and user.email set in the constructor.
    for (const QString& name : { u"GIT_AUTHOR_NAME"_s, u"GIT_AUTHOR_EMAIL"_s, u"GIT_AUTHOR_DATE"_s,
             u"GIT_COMMITTER_NAME"_s, u"GIT_COMMITTER_EMAIL"_s, u"GIT_COMMITTER_DATE"_s, u"EMAIL"_s })
        environment.remove(name);
    process.setProcessEnvironment(environment);
    process.start();
    process.waitForFinished(60000);
    // Cleared on each run, so lastSucceeded() speaks of the latest call only; in a chain of calls
    // an earlier failure is overwritten.
    m_lastError.clear();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_lastError = QString::fromUtf8(process.readAllStandardError()).trimmed();
        // An empty message means success to lastSucceeded(), so a failure without output gets a
        // text of its own.
        if (m_lastError.isEmpty())
            m_lastError = u"git "_s + arguments.join(u' ') + u" failed"_s;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString GitFixture::createRepository(const QString& name, bool withCommit)
{
    const QString folder = path(name);
    QDir().mkpath(folder);
    git(folder, { u"init"_s, u"-q"_s, u"-b"_s, u"main"_s });
    if (withCommit) {
        write(folder + u"/README.md"_s, "hello\n");
        git(folder, { u"add"_s, u"README.md"_s });
        git(folder, { u"commit"_s, u"-q"_s, u"-m"_s, u"Initial commit"_s });
    }
    // Symbolic links are resolved, so that the path can be compared with the one git reports. A
    // folder that does not exist gives an empty string.
    return QFileInfo(folder).canonicalFilePath();
}

QString GitFixture::freshRepository(bool withCommit)
{
    // Counts up before use: "repo-1", then "repo-2", so the plain default name "repo" is never
    // taken here.
    return createRepository(u"repo-%1"_s.arg(++m_repositories), withCommit);
}

QString GitFixture::addOrigin(const QString& repository)
{
    // Each repository gets its own: a second one pushing "main" to the first's would be refused.
    const QString bare = ++m_origins == 1 ? path(u"origin.git"_s) : path(u"origin-%1.git"_s.arg(m_origins));
    // Runs in the fixture's root because the bare repository's folder does not exist yet.
    git(root(), { u"init"_s, u"-q"_s, u"--bare"_s, u"-b"_s, u"main"_s, bare });
    git(repository, { u"remote"_s, u"add"_s, u"origin"_s, bare });
    // Needs a commit on "main". In a repository made without one there is nothing to push, and the
    // error is left in lastError().
    git(repository, { u"push"_s, u"-q"_s, u"-u"_s, u"origin"_s, u"main"_s });
    return bare;
}

// README.md must already be tracked, since commit -a takes in changes to tracked files only. All
// the versions rewrite the same single line, which is what makes them conflict.
void GitFixture::divergeOnReadme(const QString& repository)
{
    git(repository, { u"switch"_s, u"-q"_s, u"-c"_s, u"dev"_s });
    write(repository + u"/README.md"_s, "from dev\n");
    git(repository, { u"commit"_s, u"-qam"_s, u"On dev"_s });
    git(repository, { u"switch"_s, u"-q"_s, u"main"_s });
    // The switch has brought back the common commit's text, so this change does not build on the
    // one from "dev".
    write(repository + u"/README.md"_s, "from main\n");
    git(repository, { u"commit"_s, u"-qam"_s, u"On main"_s });
    write(repository + u"/README.md"_s, "from main, again\n");
    git(repository, { u"commit"_s, u"-qam"_s, u"On main again"_s });
}

void GitFixture::refuseCommitsLoudly(const QString& repository, int lines)
{
    const QString hook = repository + u"/.git/hooks/pre-commit"_s;
    // The script counts from 1 to `lines`, and its exit status of 1 makes git give up the commit.
    write(hook,
        "#!/bin/sh\ni=1\nwhile [ $i -le " + QByteArray::number(lines)
            + " ]; do printf 'lint: src/file.cpp:%06d: style problem in this line, see rules\\n' $i; "
              "i=$((i+1)); done\nexit 1\n");
    // Git skips a hook that is not executable, and write() does not set that permission.
    QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    write(repository + u"/README.md"_s, "edited\n");
    // Being static, this function cannot use git(), which records its result in the fixture.
    QProcess add;
    add.setWorkingDirectory(repository);
    add.start(u"/usr/bin/git"_s, { u"add"_s, u"README.md"_s });
    add.waitForFinished(60000);
}

QString GitFixture::lintLine(int number)
{
    // Must match the hook's printf format: 42 is padded to six digits and gives "lint:
    // src/file.cpp:000042: ...". The line end is not included.
    return u"lint: src/file.cpp:%1: style problem in this line, see rules"_s.arg(number, 6, 10, QChar(u'0'));
}

void GitFixture::addFilesGitWarnsAbout(const QString& repository, int count)
{
    // Asks for CRLF in the working tree while the files below end their lines with LF, which is
    // what git warns about. They are numbered from 0, so a count of 3 ends at "file2.txt".
    write(repository + u"/.gitattributes"_s, "* text eol=crlf\n");
    for (int i = 0; i < count; ++i)
        write(repository + u"/files/file%1.txt"_s.arg(i), "line\n");
}

void GitFixture::write(const QString& file, const QByteArray& contents)
{
    // Lets callers name files in folders that do not exist yet, such as "files/" or a hook's
    // folder.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(contents);
}

// A missing file and an empty one both give an empty array.
QByteArray GitFixture::read(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

bool GitFixture::writeRaw(const QString& folder, const QByteArray& name, const QByteArray& contents)
{
    // The name is joined as bytes and passed straight to the system, since a trip through QString
    // could change bytes that are not valid UTF-8.
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    // close() stands first so that the descriptor is released even after a failed write. A short
    // write counts as a failure.
    return ::close(fd) == 0 && written;
}

QByteArray GitFixture::readRaw(const QString& folder, const QByteArray& name)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray contents;
    char buffer[4096];
    ssize_t n = 0;
    // Ends at the end of the file (0) or on an error (-1); either way, what was read so far is
    // returned.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        contents.append(buffer, n);
    ::close(fd);
    return contents;
}
