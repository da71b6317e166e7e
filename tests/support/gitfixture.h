#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Temporary repositories for the Git suites: a private git configuration
// (HOME and GIT_CONFIG_GLOBAL point into the fixture's folder, with a user
// name and email), a bare "origin" on the local disk, and helpers that run
// the real git there.
class GitFixture {
public:
    GitFixture();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Runs git in `folder`; the trimmed standard output. A failure is recorded in lastError().
    QString git(const QString& folder, const QStringList& arguments);
    bool lastSucceeded() const { return m_lastError.isEmpty(); }
    QString lastError() const { return m_lastError; }

    // A repository under the fixture's folder with one commit of "README.md"
    // (unless `withCommit` is false), on branch "main".
    QString createRepository(const QString& name = QStringLiteral("repo"), bool withCommit = true);
    // A new repository under a name not used before in this fixture.
    QString freshRepository(bool withCommit = true);
    // A bare repository that `repository` pushes "main" to and tracks: "origin.git"
    // the first time, a new one ("origin-2.git", ...) each time after.
    QString addOrigin(const QString& repository);

    // A pre-commit hook in `repository` that prints `lines` lint lines of 60
    // bytes ("lint: src/file.cpp:000001: ...", numbered from 1) and refuses the
    // commit; README.md is changed and staged, ready to be committed.
    static void refuseCommitsLoudly(const QString& repository, int lines);
    static QString lintLine(int number);
    // `count` new files under "files/" that git warns about when they are
    // staged: their line ends will become CRLF.
    static void addFilesGitWarnsAbout(const QString& repository, int count);

    // Branch "dev" and "main" (checked out) of `repository` both change
    // README.md since their common commit, "main" twice: merging, rebasing
    // or picking one onto the other stops at a conflict.
    void divergeOnReadme(const QString& repository);

    static QUrl url(const QString& path) { return QUrl::fromLocalFile(path); }
    static void write(const QString& file, const QByteArray& contents);
    static QByteArray read(const QString& file);
    // The same for a name that need not be UTF-8, below `folder`, byte for byte.
    static bool writeRaw(const QString& folder, const QByteArray& name, const QByteArray& contents);
    static QByteArray readRaw(const QString& folder, const QByteArray& name);

private:
    QTemporaryDir m_dir;
    QString m_lastError;
    int m_repositories = 0;
    int m_origins = 0;
};
