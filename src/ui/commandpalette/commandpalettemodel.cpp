/*
 * Keeps the full command list, the subset the query leaves and one selected id, and serves the
 * subset as rows. New commands and a new query both go through refilter(), a full model reset,
 * while a selection change touches just the affected rows. The selection is an id rather than a
 * row number, so it survives a reset and can name a command that is not listed at the moment.
 */
#include "ui/commandpalette/commandpalettemodel.h"

CommandPaletteModel::CommandPaletteModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void CommandPaletteModel::setCommands(const QList<PaletteCommand>& commands)
{
    m_commands = commands;
    refilter();
}

void CommandPaletteModel::setQuery(const QString& query)
{
    m_query = query;
    refilter();
    // The reset above runs while the old id is still set. If the first match is already selected,
    // select() returns early and selectionChanged() is not sent.
    select(m_filtered.isEmpty() ? std::nullopt : std::optional(m_filtered.first().id));
}

void CommandPaletteModel::refilter()
{
    beginResetModel();
    m_filtered = CommandPalette::filter(m_commands, m_query);
    endResetModel();
}

void CommandPaletteModel::select(const std::optional<QString>& id)
{
    if (m_selectedId == id)
        return;
    // The old row must be looked up before the id changes. Going from row 0 to row 2 refreshes
    // both; an unlisted id gives -1 and is skipped.
    const int before = selectedRow();
    m_selectedId = id;
    const int after = selectedRow();
    for (const int row : { before, after }) {
        if (row >= 0)
            Q_EMIT dataChanged(index(row), index(row), { SelectedRole });
    }
    Q_EMIT selectionChanged();
}

void CommandPaletteModel::moveSelection(int step)
{
    if (m_filtered.isEmpty())
        return;
    select(CommandPalette::moveSelection(m_filtered, m_selectedId, step));
}

// The pointer leads into m_filtered, so it holds until the next refilter().
const PaletteCommand* CommandPaletteModel::selected() const { return CommandPalette::find(m_filtered, m_selectedId); }

int CommandPaletteModel::selectedRow() const
{
    if (!m_selectedId)
        return -1;
    for (qsizetype i = 0; i < m_filtered.size(); ++i) {
        if (m_filtered.at(i).id == *m_selectedId)
            return int(i);
    }
    return -1;
}

int CommandPaletteModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_filtered.size());
}

QVariant CommandPaletteModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PaletteCommand& command = m_filtered.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return command.title;
    case IdRole:
        return command.id;
    case SubtitleRole:
        return command.subtitle;
    case SymbolRole:
        return command.systemImage;
    case PlatformRole:
        return command.platform ? QVariant(int(*command.platform)) : QVariant();
    case CategoryRole:
        return command.category;
    case SelectedRole:
        // The first row with the selected id, as duplicate ids would otherwise all light up.
        return m_selectedId && command.id == *m_selectedId && selectedRow() == index.row();
    default:
        return {};
    }
}
