#pragma once

#include "ui/commandpalette/palettecommand.h"

#include <QAbstractListModel>

#include <optional>

// The palette's filtered commands and which one is selected.
class CommandPaletteModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,
        SymbolRole,
        PlatformRole, // AgentPlatform as int, or invalid
        CategoryRole,
        SelectedRole,
    };

    explicit CommandPaletteModel(QObject* parent = nullptr);

    // The whole list, rebuilt from the stores; the query and the selected id
    // are kept.
    void setCommands(const QList<PaletteCommand>& commands);
    // Filters and selects the first match.
    void setQuery(const QString& query);
    QString query() const { return m_query; }
    const QList<PaletteCommand>& filtered() const { return m_filtered; }
    std::optional<QString> selectedId() const { return m_selectedId; }
    void select(const std::optional<QString>& id);
    void moveSelection(int step);
    // The selected command when it is listed, or null.
    const PaletteCommand* selected() const;
    int selectedRow() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void selectionChanged();

private:
    void refilter();

    QList<PaletteCommand> m_commands;
    QList<PaletteCommand> m_filtered;
    QString m_query;
    std::optional<QString> m_selectedId;
};
