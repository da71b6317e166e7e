#pragma once

#include "ui/commandpalette/palettecommand.h"
#include "ui/components/qvrevealtransition.h"

#include <QPixmap>
#include <QWidget>

class AppStore;
class CloudAccount;
class CommandPaletteModel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QVSymbolButton;

// The command palette over the whole dashboard: a dimmed backdrop and a
// panel with the search field, the matching commands and a key legend. Up and
// Down move the selection, Return or a click runs the selected command,
// Escape or a click on the backdrop close it. Closing or running clears the
// store's palette flag; the owner then removes the palette and runs the
// chosen command. While it is open it holds the keyboard: Tab cycles through
// its own controls, focus that strays behind it is taken back, and the
// window's shortcuts wait until it is gone.
class CommandPaletteView final : public QWidget {
    Q_OBJECT
public:
    CommandPaletteView(AppStore& store, CloudAccount& account, QWidget* parent);

    static PaletteInputs inputs(const AppStore& store, const CloudAccount& account);

    CommandPaletteModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QWidget* panel() const { return m_panel; }
    bool showsEmptyState() const;
    // The dimmed backdrop and, pictured without it, the panel with its shadow,
    // for the palette's scale-and-fade.
    QVRevealTransition::Layers layers(QWidget* host) const;

    void runSelected();
    void close();

Q_SIGNALS:
    // Emitted at most once per palette.
    void commandChosen(const PaletteCommand& command);

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSelection();
    void reloadCommands();
    void updateResults();
    void run(const PaletteCommand& command);
    QList<QWidget*> focusStops() const;
    const QPixmap& shadowPicture(QSize size) const;

    AppStore& m_store;
    CloudAccount& m_account;
    CommandPaletteModel* m_model;
    QWidget* m_panel;
    QLineEdit* m_search;
    QVSymbolButton* m_clear;
    QStackedWidget* m_results;
    QListView* m_list;
    bool m_finished = false;
    mutable bool m_picturing = false;
    mutable QPixmap m_shadow;
};
