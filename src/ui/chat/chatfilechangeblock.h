#pragma once

#include "chat/chatrecords.h"

#include <QWidget>

class ChatDisclosure;
class ChatPlainTextView;
class ChatSymbolView;
class QLabel;

// A file the agent touched, as a card: status symbol, file name and path,
// status word; opened, its diff with coloured lines.
class ChatFileChangeBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatFileChangeBlock(QWidget* parent = nullptr);

    void setChange(const FileChange& change);
    QString statusLabel() const;
    ChatDisclosure* disclosure() const { return m_disclosure; }
    // Null until opened, and when there is no diff.
    ChatPlainTextView* diffView() const { return m_diff; }

    static QString noDiffText() { return QStringLiteral("No diff was provided by the CLI."); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeContent();
    void updateContent();

    FileChange m_change;
    ChatDisclosure* m_disclosure;
    ChatSymbolView* m_symbol;
    QLabel* m_name;
    QLabel* m_path;
    QLabel* m_status;
    QWidget* m_diffArea = nullptr;
    ChatPlainTextView* m_diff = nullptr;
    QLabel* m_noDiff = nullptr;
};
