#pragma once

#include <QString>

// The one error of the Git integration; its description is shown to the user as it is.
class GitRepositoryError {
public:
    enum class Kind {
        InvalidBranch,
        CommandFailed,
        NotRepository,
        NoRemote,
        NoUpstream,
        DetachedHead,
        StagedChangesChanged
    };

    GitRepositoryError() = default;
    static GitRepositoryError invalidBranch(const QString& name) { return { Kind::InvalidBranch, name }; }
    static GitRepositoryError commandFailed(const QString& message) { return { Kind::CommandFailed, message }; }
    static GitRepositoryError notRepository() { return { Kind::NotRepository, {} }; }
    static GitRepositoryError noRemote() { return { Kind::NoRemote, {} }; }
    static GitRepositoryError noUpstream() { return { Kind::NoUpstream, {} }; }
    static GitRepositoryError detachedHead() { return { Kind::DetachedHead, {} }; }
    // The index or HEAD is no longer what the user saw when asking for a commit: nothing was committed.
    // `why`, when given, says what changed instead of the general text.
    static GitRepositoryError stagedChangesChanged(const QString& why = {})
    {
        return { Kind::StagedChangesChanged, why };
    }

    Kind kind() const { return m_kind; }
    QString errorDescription() const;

private:
    GitRepositoryError(Kind kind, QString payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }
    Kind m_kind = Kind::CommandFailed;
    QString m_payload;
};
