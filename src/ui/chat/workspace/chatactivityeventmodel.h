#pragma once

#include "chat/chatworkspaceevent.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the Activity pane: the newest workspace events first, at most
// one hundred, each presented by ActivityPresentation.
class ChatActivityEventModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        StatusRole = Qt::UserRole + 1,
        SymbolRole,
        DetailRole,
        TimeRole,
        ColorRole,
        OpensRole,
        IdRole,
    };

    explicit ChatActivityEventModel(QObject* parent = nullptr);

    // All events of the snapshot, oldest first.
    void setEvents(const QList<ChatWorkspaceEvent>& events);
    const ChatWorkspaceEvent& eventAt(int row) const { return m_rows.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ChatWorkspaceEvent> m_rows;
};
