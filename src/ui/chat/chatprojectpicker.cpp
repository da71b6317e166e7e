/*
 * Shows a button that names the current project folder and opens a menu of folders to pick from.
 * buildMenu offers the chooser first, then the store's recent projects, and both ways end in the
 * projectChosen signal. Neither changes the button: it keeps its old folder until setProjectURL is
 * called with the new one. Two free functions prepare folder names and tooltips.
 */
#include "ui/chat/chatprojectpicker.h"

#include "chat/chatstore.h"
#include "ui/chat/chatdialogs.h"
#include "ui/chat/chatmenubutton.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QTextDocument>

QString chatLastPathComponent(const QUrl& url)
{
    QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    // Trailing slashes go first, so "/home/me/app/" gives "app"; the last character stays, so "/"
    // remains the root.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || path.size() == 1 ? path : path.mid(slash + 1);
}

QString chatPlainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping makes tags show as characters, while pre-wrap keeps the spaces and line breaks that
    // rich text would fold.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

ChatProjectPicker::ChatProjectPicker(ChatStore& store, ChatDialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_dialogs(dialogs)
{
    ChatMenuButton::Look look;
    look.font = QVFont::style(QVFont::TextStyle::Caption);
    look.tint = QVPalette::secondary();
    look.trailingColor = QVPalette::tertiary();
    look.horizontalPadding = 8;
    look.spacing = 4;
    look.cornerRadius = 7;
    look.leadingSize = 11;
    look.trailingSize = 9;
    m_button = new ChatMenuButton(look, this);
    m_button->setObjectName(QStringLiteral("chat.projectPicker"));
    m_button->setTrailingSymbol(QStringLiteral("chevron.down"));
    m_button->setMenuFactory([this](QWidget* parent) { return buildMenu(parent); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    // Gives the button its first icon, label and tooltip, so it must follow the creation of
    // m_button.
    setProjectURL(std::nullopt);
}

void ChatProjectPicker::setProjectURL(const std::optional<QUrl>& projectURL)
{
    m_projectURL = projectURL;
    m_button->setLeadingSymbol(projectURL ? QStringLiteral("folder") : QStringLiteral("plus"));
    m_button->setText(projectURL ? chatLastPathComponent(*projectURL) : QStringLiteral("Choose folder"));
    const QString help
        = projectURL ? projectURL->toLocalFile() : QStringLiteral("Choose the folder this task can access");
    m_button->setToolTip(chatPlainToolTip(help));
    // The chosen folder is part of the name, as the fixed label after the first message has it.
    m_button->setAccessibleName(projectURL ? QStringLiteral("Project folder: ") + chatLastPathComponent(*projectURL)
                                           : QStringLiteral("Project folder"));
    m_button->setAccessibleDescription(help);
}

QMenu* ChatProjectPicker::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addAction(QVIcons::icon(QStringLiteral("folder.badge.plus"), QVPalette::secondary()),
        QStringLiteral("Choose folder\u2026"), this, &ChatProjectPicker::pickFolder);
    const QList<QUrl> recent = m_store.recentProjects();
    if (!recent.isEmpty())
        menu->addSeparator();
    for (const QUrl& url : recent) {
        // A name is shown as it is: "&" is no shortcut marker here.
        QAction* item = menu->addAction(chatLastPathComponent(url).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setToolTip(url.toLocalFile());
        // The URL is captured by value, since the list it comes from is gone when the user picks
        // an item.
        connect(item, &QAction::triggered, this, [this, url] { Q_EMIT projectChosen(url); });
    }
    return menu;
}

void ChatProjectPicker::pickFolder()
{
    // The session active at this moment is copied into the callback as asking and compared with
    // the one active when the answer comes. A choice that is missing or invalid, or that comes
    // after a switch to another session, is dropped without a signal.
    m_dialogs.chooseFolder(window(),
        { QStringLiteral("Select a folder for the agent to work in"), QStringLiteral("Choose Project Folder"),
            m_projectURL.value_or(QUrl()) },
        this, [this, asking = m_store.activeSessionID()](const std::optional<QUrl>& chosen) {
            // The folder is for the chat that asked, and for no other.
            if (chosen && chosen->isValid() && m_store.activeSessionID() == asking)
                Q_EMIT projectChosen(*chosen);
        });
}
