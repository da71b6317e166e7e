#pragma once

#include <QListView>

// A list whose rows are buttons: a click, Return, Enter or Space on the
// current row and the row's accessible Press action all run the row's action
// once, through rowActivated. Rows that cannot be selected (headers,
// placeholders) are not controls and run nothing. Taken with the keyboard,
// the list makes a row current (the first control if none was) and tells
// assistive tools that this row has the focus.
class QVButtonListView final : public QListView {
    Q_OBJECT
public:
    // A QStringList: the names of the row's actions besides Press.
    static constexpr int ActionsRole = Qt::UserRole + 1000;
    // A row that can be expanded answers this role with whether it is; the
    // others answer nothing. Assistive tools read it as the row's state.
    static constexpr int ExpandedRole = Qt::UserRole + 0x7e00;

    explicit QVButtonListView(QWidget* parent = nullptr);

    static bool isControl(const QModelIndex& index);
    // Emits rowActivated when `index` is a control of this list.
    void activateRow(const QModelIndex& index);
    // Emits rowActionTriggered when `action` is one the row names.
    void triggerRowAction(const QModelIndex& index, const QString& action);

Q_SIGNALS:
    void rowActivated(const QModelIndex& index);
    void rowActionTriggered(const QModelIndex& index, const QString& action);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void announceCurrentRow();
};
