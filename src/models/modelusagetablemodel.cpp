/*
 * Presents the per-model rows to Qt views as a flat, read-only table. setRows and clickHeader
 * change the inputs, the full row list and the sort state, and both go through rebuild, which
 * derives the visible rows from them inside a model reset. data() then reads just the visible rows
 * and leaves measures and most wording to ModelUsageTable, so cells, tooltips and accessible texts
 * draw on the same figures. Column order ties together the enum, the widths, the titles and the
 * alignment tests.
 */
#include "models/modelusagetablemodel.h"

#include "models/usagecharts.h"
#include "support/tokenformat.h"

#include <cmath>

namespace {

// Each counter's share of all five, in whole percent: what the mix bar draws.
QString mixText(const ModelUsageRow& row)
{
    const qint64 total = ModelUsageTable::mixTotal(row.platform, row.tokens);
    QStringList parts;
    for (BucketKind kind : BucketKinds::allCases) {
        const qint64 value = row.tokens.mixPart(row.platform, kind);
        // Shares are rounded one by one, so they need not add up to 100: three equal counters read
        // 33% each. A counter of 1 in a total of 1000 is still listed, as 0%.
        if (total > 0 && value > 0)
            parts.append(BucketKinds::displayName(kind) + u' '
                + QString::number(std::llround(100.0 * double(value) / double(total))) + u'%');
    }
    return parts.isEmpty() ? QStringLiteral("No tokens") : parts.join(QStringLiteral(", "));
}

} // namespace

using ModelUsageTable::SortKey;

ModelUsageTableModel::ModelUsageTableModel(bool compact, QObject* parent)
    : QAbstractTableModel(parent)
    , m_compact(compact)
{
}

void ModelUsageTableModel::setRows(const QList<ModelUsageRow>& rows)
{
    // Skips the reset when nothing changed, because a reset makes attached views drop their
    // selection and current index.
    if (rows == m_all)
        return;
    m_all = rows;
    rebuild();
}

void ModelUsageTableModel::clickHeader(int column)
{
    const std::optional<SortKey> key = sortKey(column);
    if (!key)
        return;
    // The order matters: the state changes first, rebuild sorts by it, and the signal comes last
    // so that its listeners find the rows already in the new order.
    m_sort.click(*key);
    rebuild();
    Q_EMIT sortStateChanged();
}

void ModelUsageTableModel::rebuild()
{
    beginResetModel();
    // Sorts from m_all, which keeps the order it was given, so the order of tied rows does not
    // depend on earlier clicks. The assignment stays between the begin and end calls, as views
    // must not see the rows change outside a reset.
    m_visible = ModelUsageTable::visibleRows(m_all, m_sort, m_compact);
    endResetModel();
}

std::optional<SortKey> ModelUsageTableModel::sortKey(int column)
{
    switch (column) {
    case Model:
        return SortKey::Model;
    case Total:
        return SortKey::Total;
    case Cost:
        return SortKey::Cost;
    case Input:
        return SortKey::Input;
    case Output:
        return SortKey::Output;
    case CacheRead:
        return SortKey::CacheRead;
    case CacheWrite:
        return SortKey::CacheWrite;
    case Reasoning:
        return SortKey::Reasoning;
    // Platform, Mix and out-of-range numbers have no sort key, which clickHeader takes as "do
    // nothing".
    default:
        return std::nullopt;
    }
}

int ModelUsageTableModel::columnWidth(int column)
{
    // Indexed by Column, so a new or moved column needs its entry here at the same position.
    static constexpr int widths[] = { 82, 176, 68, 64, 62, 62, 66, 66, 66, 0 };
    return column >= 0 && column < ColumnCount ? widths[column] : 0;
}

int ModelUsageTableModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : int(m_visible.size());
}

int ModelUsageTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ModelUsageTableModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes, those of another model and those beyond the current rows or
    // columns, so the lookup below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ModelUsageRow& row = m_visible.at(index.row());
    const int column = index.column();
    // Columns without a counter (Platform, Model, Cost, Mix) give 0, which CountRole passes on and
    // KnownRole relies on for Mix.
    const auto counter = [&row](int c) -> qint64 {
        switch (c) {
        case Total:
            return ModelUsageTable::rowTotal(row);
        case Input:
            return row.tokens.input;
        case Output:
            return row.tokens.output;
        case CacheRead:
            return row.tokens.cacheRead;
        case CacheWrite:
            return row.tokens.cacheWrite;
        case Reasoning:
            return row.tokens.reasoning;
        default:
            return 0;
        }
    };
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Platform:
            return AgentPlatforms::displayName(row.platform);
        case Model:
            return UsageCharts::displayModelName(row.model);
        case Total:
            // Total bypasses tokenText, which would turn a zero into a dash.
            return TokenFormat::compact(counter(Total));
        case Cost:
            return ModelUsageTable::costText(row);
        case Mix:
            // The bar has no display text; its shares are spelled out under AccessibleTextRole.
            return QString();
        default:
            return ModelUsageTable::tokenText(counter(column));
        }
    case Qt::TextAlignmentRole:
        // Depends on Platform and Model being the first two columns: those are left-aligned and
        // the rest right-aligned.
        return column <= Model ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                               : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // Cursor is excluded because rowCost never looks up a list price for it; its cell falls
        // through to the general hint.
        if (column == Cost && row.platform != AgentPlatform::Cursor && !ModelUsageTable::rowCost(row))
            return QString(QStringLiteral("No list price for ") + UsageCharts::fullModelName(row.model));
        return QStringLiteral("Show hourly usage");
    case Qt::AccessibleTextRole:
        // The first cell names the row; the others read their own value.
        switch (column) {
        case Platform:
            return ModelUsageTable::accessibilityLabel(row);
        case Model:
            return UsageCharts::fullModelName(row.model);
        case Cost:
            if (const std::optional<double> cost = ModelUsageTable::rowCost(row))
                return QString(QStringLiteral("about ") + TokenFormat::usd(*cost));
            if (row.platform != AgentPlatform::Cursor)
                return QString(QStringLiteral("No list price for ") + UsageCharts::fullModelName(row.model));
            return QStringLiteral("No estimate");
        case Mix:
            return mixText(row);
        default:
            return TokenFormat::compact(counter(column));
        }
    case Qt::AccessibleDescriptionRole:
        return QStringLiteral("Shows this model's usage by hour");
    case PlatformRole:
        return int(row.platform);
    case IdRole:
        return row.id;
    case CountRole:
        return counter(column);
    case KnownRole:
        if (column == Cost)
            return ModelUsageTable::rowCost(row).has_value();
        // Total counts as known even at 0, and so do Platform and Model; a token column needs a
        // nonzero counter, and Mix comes out as false.
        return column == Total || counter(column) != 0 || column <= Model;
    default:
        return {};
    }
}

QVariant ModelUsageTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    // In Column order; the range check above keeps the index within the array.
    static const char* const titles[]
        = { "Platform", "Model", "Total", "Raw cost", "Input", "Output", "Cache R", "Cache W", "Reason", "Mix" };
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(titles[section]);
    if (role == Qt::TextAlignmentRole)
        return section <= Model ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags ModelUsageTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Leaves out the editable flag, so views offer no editing.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
