/*
 * Builds throwaway Git repositories on disk and shows them through ChatGitView, so the pane can be
 * seen in states that real git commands bring about. A build callback prepares its repository in
 * the work folder, one git command after another, and creates the view only when that is done; a
 * ready callback then tells from the view's widgets whether the wanted state is on screen. Where
 * the state comes from an operation of the pane itself, a handler on the model's snapshotChanged
 * signal starts it. The failure dialog needs neither a repository nor a ready check.
 */
#include "galleryscene.h"

#include "chat/git/chatgitmodel.h"
#include "support/boundedtext.h"
#include "ui/chat/git/chatgitview.h"
#include "ui/chat/git/gitdiffpane.h"
#include "ui/chat/git/gitemptystate.h"
#include "ui/chat/git/gitfailuredialog.h"
#include "ui/chat/git/gitrepositoryoverview.h"
#include "ui/chat/git/gitunifieddiffview.h"
#include "ui/components/qvsymbolbutton.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs one git command in `folder` and waits up to 30 seconds for it, so the next call can build
// on its result. The exit code is not passed on: a merge that stops at a conflict exits with an
// error, and git-pane-merging carries on from there. A `date` left empty means the current time.
void git(const QString& folder, const QStringList& arguments, const QByteArray& date = {})
{
    QProcess process;
    process.setWorkingDirectory(folder);
    auto environment = QProcessEnvironment::systemEnvironment();
    // Global settings are read from a path beside `folder` and the system file is skipped, so an
    // identity, hooks or signing set up on the machine do not change the scenes. That is why
    // commits bring their own identity, with -c or through the repository's config.
    environment.insert(u"GIT_CONFIG_GLOBAL"_s, folder + u"/../gitconfig"_s);
    environment.insert(u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s);
    if (!date.isEmpty()) {
        // A commit carries two dates; with the author date alone, the committer date would still
        // be the present.
        environment.insert(u"GIT_AUTHOR_DATE"_s, QString::fromLatin1(date));
        environment.insert(u"GIT_COMMITTER_DATE"_s, QString::fromLatin1(date));
    }
    process.setProcessEnvironment(environment);
    process.start(u"/usr/bin/git"_s, arguments);
    process.waitForFinished(30000);
}

// Replaces the whole file. Its folder must exist already, because QFile does not create folders.
// Without the Text flag, line ends reach the disk as given, which the LF files of
// git-pane-warnings depend on.
void write(const QString& file, const QByteArray& contents)
{
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(contents);
}

// A Git pane on `folder` that owns its model.
ChatGitView* gitView(const QString& folder)
{
    // The view takes the model in its constructor, so the model comes first and gets its parent
    // afterwards. As a child it is deleted by the base class destructor, after ChatGitView's own
    // has run.
    auto* model = new ChatGitModel;
    auto* view = new ChatGitView(*model, QUrl::fromLocalFile(folder));
    model->setParent(view);
    return view;
}

QByteArray ago(int hours)
{
    // Local time in a form git parses: 30 hours goes back 108000 seconds. Callers building a
    // history pass falling values, such as 80, 30 and 3, to keep the commits in order.
    return QDateTime::currentDateTime().addSecs(-hours * 3600).toString(Qt::ISODate).toLatin1();
}

// A small project with history, staged, unstaged and untracked changes.
QString makeRepository(const QDir& work)
{
    // On top of three commits this leaves two staged files, three unstaged changes and one
    // untracked file. Other scenes count on that mix, so a change here shows up in them too.
    const QString repo = work.filePath(u"vantrel-demo"_s);
    QDir().mkpath(repo + u"/src/net"_s);
    QDir().mkpath(repo + u"/docs"_s);
    git(repo, { u"init"_s, u"-q"_s, u"-b"_s, u"main"_s });
    // Commits everything in the tree, new files included, so each write before a call lands in
    // that commit. The identity is given with -c and holds for this one command; nothing stays in
    // the repository's config.
    const auto commit = [&](const QString& author, const QString& subject, int hours) {
        git(repo, { u"add"_s, u"--all"_s });
        git(repo,
            { u"-c"_s, u"user.name="_s + author, u"-c"_s, u"user.email=dev@example.invalid"_s, u"commit"_s, u"-q"_s,
                u"-m"_s, subject },
            ago(hours));
    };
    write(repo + u"/README.md"_s, "# Demo\n\nA small service.\n");
    write(repo + u"/src/main.cpp"_s,
        "#include \"net/server.h\"\n\nint main()\n{\n    Server server;\n    return server.run();\n}\n");
    commit(u"Mira Holt"_s, u"Initial project layout"_s, 80);
    write(repo + u"/src/net/server.h"_s, "#pragma once\n\nclass Server {\npublic:\n    int run();\n};\n");
    write(repo + u"/src/net/server.cpp"_s,
        "#include \"server.h\"\n\n#include <cstdio>\n\nint Server::run()\n{\n    std::puts(\"listening on 8080\");\n"
        "    return 0;\n}\n");
    commit(u"Jonas Berg"_s, u"Add the server skeleton"_s, 30);
    write(repo + u"/docs/setup.md"_s, "Run the server with ./demo.\n");
    commit(u"Mira Holt"_s, u"Document the setup"_s, 3);

    // Staged: a change to the server and a new config file.
    write(repo + u"/src/net/server.cpp"_s,
        "#include \"server.h\"\n\n#include <cstdio>\n#include <cstdlib>\n\nint Server::run()\n{\n"
        "    const char* port = std::getenv(\"PORT\");\n    std::printf(\"listening on %s\\n\", port ? port : "
        "\"8080\");\n"
        "    return 0;\n}\n");
    write(repo + u"/src/net/config.h"_s, "#pragma once\n\nconstexpr int defaultPort = 8080;\n");
    // Names the two files instead of using --all, and runs before the edits below, which therefore
    // stay out of the index.
    git(repo, { u"add"_s, u"src/net/server.cpp"_s, u"src/net/config.h"_s });
    // Unstaged and untracked.
    write(repo + u"/README.md"_s, "# Demo\n\nA small service that listens on $PORT.\n");
    write(repo + u"/src/main.cpp"_s, "#include \"net/server.h\"\n\nint main()\n{\n    return Server().run();\n}\n");
    write(repo + u"/notes.txt"_s, "try a unix socket\n");
    // Removed from disk but not from the index, so git reports an unstaged deletion beside the two
    // unstaged edits.
    QFile::remove(repo + u"/docs/setup.md"_s);
    return repo;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"git-pane"_s,
    .size = { 980, 620 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = makeRepository(work);
        return gitView(repo);
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            // The view exists before its content does; this holds once the diff pane has switched
            // to a diff.
            return view->diffPane()->currentContent() == view->diffPane()->diffView();
        },
})

// A merge that stopped at a conflict: the toolbar says it is under way.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-merging"_s,
    .size = { 980, 620 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = makeRepository(work);
        const QStringList as { u"-c"_s, u"user.name=Mira Holt"_s, u"-c"_s, u"user.email=dev@example.invalid"_s };
        // Commits all pending changes first, so that the switch to another branch starts from a
        // clean tree.
        git(repo, { u"add"_s, u"--all"_s });
        git(repo, as + QStringList { u"commit"_s, u"-q"_s, u"-m"_s, u"Read the port from the environment"_s }, ago(1));
        // Branches off before the commit just made, where the README still says "A small service."
        // Main has since changed that line to mention $PORT, and the next write changes the same
        // line differently, so neither side can win in the merge.
        git(repo, { u"switch"_s, u"-q"_s, u"-c"_s, u"docs"_s, u"HEAD~1"_s });
        write(repo + u"/README.md"_s, "# Demo\n\nA small service, documented.\n");
        git(repo, as + QStringList { u"commit"_s, u"-q"_s, u"-am"_s, u"Describe the service"_s }, ago(2));
        git(repo, { u"switch"_s, u"-q"_s, u"main"_s });
        // Stops at the README conflict and leaves the merge open in the repository, which is the
        // state the pane is to find.
        git(repo, as + QStringList { u"merge"_s, u"docs"_s });
        return gitView(repo);
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            // isVisibleTo asks whether the label would show if the view did, so the answer does
            // not depend on the window being on screen.
            return view->pendingOperationLabel()->isVisibleTo(view)
                && view->diffPane()->currentContent() == view->diffPane()->diffView();
        },
})

// A folder without a repository, at the workspace's narrow width.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-empty"_s,
    .size = { 420, 520 },
    .build = [](const QDir& work) -> QWidget* {
        work.mkpath(u"storefront"_s);
        return gitView(work.filePath(u"storefront"_s));
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            return view->initializeButton()->isVisibleTo(view);
        },
})

// A repository git refuses to read: its reason, and no offer of a new repository.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-refused"_s,
    .size = { 420, 520 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = work.filePath(u"locked"_s);
        QDir().mkpath(repo);
        git(repo, { u"init"_s, u"-q"_s, u"-b"_s, u"main"_s });
        // Overwrites the valid config that init wrote with a section header that is never closed.
        // Git cannot parse it and gives up with an error, although the .git folder is there; hence
        // init has to run first.
        write(repo + u"/.git/config"_s, "[core\n");
        return gitView(repo);
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            return view->currentContent() == view->unreadableState();
        },
})

// A commit held by a slow hook: the pane offers Cancel beside the busy label.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-busy"_s,
    .size = { 980, 620 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = makeRepository(work);
        // The pane makes this commit, not the git() helper with its -c options, so the identity
        // has to be in the repository's own config.
        git(repo, { u"config"_s, u"user.name"_s, u"Mira Holt"_s });
        git(repo, { u"config"_s, u"user.email"_s, u"dev@example.invalid"_s });
        // Git waits for the hook before it commits, which keeps the operation running for 20
        // seconds, long enough to be seen.
        write(repo + u"/.git/hooks/pre-commit"_s, "#!/bin/sh\nsleep 20\n");
        // Git runs a hook only if it is executable, and a newly written file is not.
        QFile::setPermissions(repo + u"/.git/hooks/pre-commit"_s,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        auto* model = new ChatGitModel;
        auto* view = new ChatGitView(*model, QUrl::fromLocalFile(repo));
        model->setParent(view);
        model->setCommitMessage(u"Read the port from the environment"_s);
        // The commit starts from a snapshot, not from build, so the model has read the repository
        // by then. The checks keep a later snapshot from starting one during a running operation
        // or with an empty message.
        QObject::connect(model, &ChatGitModel::snapshotChanged, view, [model] {
            if (!model->busyOperation() && model->commitMessage().size() > 0)
                model->commit();
        });
        return view;
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            return view->cancelButton()->isVisibleTo(view)
                && view->diffPane()->currentContent() == view->diffPane()->diffView();
        },
})

// An untracked nested repository: the pane says what it is, with no diff and no alert.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-nested"_s,
    .size = { 980, 620 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = work.filePath(u"outer"_s);
        // Also creates the outer folder, since both init runs need their working directory to
        // exist.
        QDir().mkpath(repo + u"/vendor/engine"_s);
        git(repo, { u"init"_s, u"-q"_s, u"-b"_s, u"main"_s });
        // Its own .git makes the inner folder a separate repository, whose files the outer one
        // does not list one by one.
        git(repo + u"/vendor/engine"_s, { u"init"_s, u"-q"_s, u"-b"_s, u"main"_s });
        return gitView(repo);
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            return view->diffPane()->currentContent() == view->diffPane()->noteState();
        },
})

// A pre-commit hook refused the commit after printing 3 MB: the failure shows
// the start and the end of it in a scrollable view, and what was left out.
VANTREL_GALLERY_SCENE({
    .name = u"git-failure"_s,
    .build = [](const QDir&) -> QWidget* {
        QString output;
        // Bounded by length, not by a number of lines: it adds whole lines until the text has at
        // least 3,000,000 characters. The numbered lines let a viewer see where the cut falls.
        for (int i = 1; output.size() < 3000000; ++i)
            output += u"src/app/main.cpp:%1:5: warning: unused variable 'buffer' [-Wunused-variable]\n"_s.arg(i);
        // Comes after the loop so that the closing verdict is in the end part of the text, which
        // the dialog is to show.
        output += u"lint: 38,961 problems (0 errors, 38,961 warnings); the commit was refused"_s;
        auto* dialog = new GitFailureDialog(nullptr);
        dialog->setMessage(BoundedText::bounded(output, 64 * 1024));
        return dialog;
    },
})

// Stage All of 400 files git warns about: one notice line for each kind of warning.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-warnings"_s,
    .size = { 980, 620 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = makeRepository(work);
        // Written after makeRepository, so its own adds are not affected. The files below have LF
        // ends while this asks for CRLF, and git warns about each such file when it is staged.
        write(repo + u"/.gitattributes"_s, "* text eol=crlf\n");
        QDir().mkpath(repo + u"/fixtures"_s);
        for (int i = 0; i < 400; ++i)
            write(repo + u"/fixtures/case%1.txt"_s.arg(i), "input\n");
        auto* model = new ChatGitModel;
        auto* view = new ChatGitView(*model, QUrl::fromLocalFile(repo));
        model->setParent(view);
        // Stages once: the first idle snapshot with unstaged changes starts it, and as soon as
        // there is a notice, later snapshots do nothing.
        QObject::connect(model, &ChatGitModel::snapshotChanged, view, [model] {
            if (!model->busyOperation() && !model->noticeMessage() && !model->workingTreeChanges().isEmpty())
                model->stageAll();
        });
        return view;
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            // Waits for the end of the operation as well as for the notice, so the busy indicator
            // is not in the picture.
            return view->noticeBar()->isVisibleTo(view) && !view->busyIndicator()->isVisibleTo(view);
        },
    .readyTimeoutMs = 40000,
})

// A commit whose pre-commit hook stamps and stages VERSION: the notice says
// what joined the commit beside the staged files the pane listed.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-hook-staged"_s,
    .size = { 980, 620 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = makeRepository(work);
        git(repo, { u"config"_s, u"user.name"_s, u"Dev"_s });
        git(repo, { u"config"_s, u"user.email"_s, u"dev@example.invalid"_s });
        const QString hook = repo + u"/.git/hooks/pre-commit"_s;
        // What a pre-commit hook stages joins the commit in progress. The pane lists three staged
        // files beforehand, server.cpp, config.h and README.md; VERSION is the fourth in the
        // commit.
        write(hook, "#!/bin/sh\ndate +%s > VERSION\ngit add VERSION\n");
        QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        write(repo + u"/README.md"_s, "# Demo\n\nA small service, now documented.\n");
        git(repo, { u"add"_s, u"README.md"_s });
        auto* model = new ChatGitModel;
        auto* view = new ChatGitView(*model, QUrl::fromLocalFile(repo));
        model->setParent(view);
        // Here the message is set right before the commit. The notice check and the need for
        // staged files stop a second commit after the first has finished.
        QObject::connect(model, &ChatGitModel::snapshotChanged, view, [model] {
            if (!model->busyOperation() && !model->noticeMessage() && !model->stagedChanges().isEmpty()) {
                model->setCommitMessage(u"Document the service"_s);
                model->commit();
            }
        });
        return view;
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            return view->noticeBar()->isVisibleTo(view) && !view->busyIndicator()->isVisibleTo(view);
        },
    .readyTimeoutMs = 40000,
})

// Everything committed, at the workspace's narrow width: the overview wraps
// its header and cuts long author names instead of running past the column.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-overview-narrow"_s,
    .size = { 420, 560 },
    .build = [](const QDir& work) -> QWidget* {
        const QString repo = makeRepository(work);
        // Takes in the staged, unstaged and untracked changes alike, so the tree is clean and the
        // pane has no change to show a diff for.
        git(repo, { u"add"_s, u"--all"_s });
        git(repo,
            { u"-c"_s, u"user.name=Alexandra Konstantinopoulou-Whitfield"_s, u"-c"_s,
                u"user.email=dev@example.invalid"_s, u"commit"_s, u"-q"_s, u"-m"_s,
                u"Read the port from the environment and document how the server is started"_s },
            ago(1));
        return gitView(repo);
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            return view->diffPane()->currentContent() == view->diffPane()->overview();
        },
})

// The Remote actions menu, opened by a click on its button at the window's right edge.
VANTREL_GALLERY_SCENE({
    .name = u"git-pane-remote-menu"_s,
    .size = { 720, 520 },
    .build = [](const QDir& work) -> QWidget* {
        ChatGitView* view = gitView(makeRepository(work));
        // Waits 800 ms so the view can be laid out before the menu opens at its button. With the
        // view as context, the click is dropped if the view is gone by then.
        QTimer::singleShot(800, view, [view] { view->remoteButton()->click(); });
        return view;
    },
    .ready =
        [](QWidget* widget) {
            auto* view = static_cast<ChatGitView*>(widget);
            // The menu is looked up under the button, and the null check covers the time before it
            // exists.
            return view->remoteButton()->findChild<QMenu*>() && view->remoteButton()->findChild<QMenu*>()->isVisible();
        },
    .over = [](QWidget* widget) -> QWidget* {
        // The menu is a popup window of its own, not part of the view's area, so it is handed over
        // separately.
        return static_cast<ChatGitView*>(widget)->remoteButton()->findChild<QMenu*>();
    },
})
