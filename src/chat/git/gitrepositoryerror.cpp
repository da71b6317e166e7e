/*
 * Turns an error's kind and payload into the sentence shown to the user: the payload is a branch
 * name for one kind, a whole message for others, and unused where the text is fixed.
 */
#include "chat/git/gitrepositoryerror.h"

using namespace Qt::StringLiterals;

QString GitRepositoryError::errorDescription() const
{
    switch (m_kind) {
    case Kind::InvalidBranch:
        return m_payload + u" is not a valid branch name."_s;
    case Kind::CommandFailed:
        return m_payload;
    case Kind::NotRepository:
        return u"This project is not a Git repository."_s;
    case Kind::NoRemote:
        return u"No Git remote is configured for this repository."_s;
    case Kind::NoUpstream:
        return u"This branch has no upstream branch yet. Push it first to publish it."_s;
    case Kind::DetachedHead:
        return u"Create or switch to a branch before pushing."_s;
    case Kind::StagedChangesChanged:
        if (!m_payload.isEmpty())
            return m_payload;
        return u"The staged changes changed since they were shown, so nothing was committed. Review the list as it is now and commit again."_s;
    }
    // Reached only if m_kind holds no listed value; without a default case, compilers can warn
    // about an unhandled kind.
    return m_payload;
}
