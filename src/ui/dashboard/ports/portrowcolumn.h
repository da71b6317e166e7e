#pragma once

#include "models/localport.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <utility>

class PortEndpointRow;
class QScrollBar;

// The endpoint rows of one card section, one under the other with a painted
// hairline between them. A process may listen on thousands of ports, so rows
// exist as widgets only near what the page shows (a short list is whole):
// the column keeps its full height, makes the rows that come into view as the
// page scrolls, and lets go of the ones far off. A row that has the keyboard
// stays. A row is kept per endpoint across updates, so the keyboard and a
// screen reader stay where they were.
class PortRowColumn final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 46;
    // Lists up to this long have every row as a widget.
    static constexpr int wholeListLimit = 64;

    explicit PortRowColumn(bool leadingHairline, QWidget* parent = nullptr);

    // How tall a column of `count` rows stands.
    static int heightFor(qsizetype count, bool leadingHairline);

    // With `searched`, the listeners are what a search leaves of the section:
    // the rows of the others wait hidden, to come back as they were when the
    // search is erased; without it they go.
    void setListeners(
        const QList<LocalPort>& listeners, const std::optional<QString>& copiedValue, bool searched = false);
    void setCopiedValue(const std::optional<QString>& copiedValue);
    const QList<LocalPort>& listeners() const { return m_listeners; }
    // The rows that exist now, in list order.
    QList<PortEndpointRow*> rows() const;
    // The top of the row of listener `index`.
    int rowTop(qsizetype index) const;

Q_SIGNALS:
    void copyRequested(const QString& text);
    void openRequested(const QUrl& url);
    void revealRequested(const QString& folder);
    void stopRequested(const LocalPort& listener);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Makes the rows near the shown part and lets go of the others.
    void place();
    // Catches the rows up with the listeners: keeps, sets aside or lets go.
    void sortRows();
    void forgetSetAside();
    void placeSoon();
    // The listeners whose rows should exist: [first, last).
    std::pair<qsizetype, qsizetype> wantedRange() const;
    PortEndpointRow* makeRow(const LocalPort& listener);
    void followScrolling();

    bool m_leadingHairline;
    QList<LocalPort> m_listeners;
    // Keyed by pid and port, the listener's identity.
    using Key = std::pair<qint32, qint64>;
    QHash<Key, qsizetype> m_indexOf;
    QHash<Key, PortEndpointRow*> m_rows;
    // Rows of listeners the search leaves out, hidden.
    QHash<Key, PortEndpointRow*> m_setAside;
    std::optional<QString> m_copiedValue;
    bool m_placeQueued = false;
    bool m_searched = false;
    // The rows have not caught up with the listeners yet.
    bool m_rowsBehind = false;
    QPointer<QScrollBar> m_scrollBar;
};
