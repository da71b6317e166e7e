#pragma once

#include <QPlainTextEdit>

#include <optional>

class QMimeData;

// A plain text editor that pastes text and nothing else. Qt 6.4's text
// control crashes when it is handed data without text (an empty clipboard,
// a middle click with nothing selected), so such data never reaches it.
// Qt 6.4 also leaves a shown placeholder as it was when its text changes.
class QVPlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit QVPlainTextEdit(QWidget* parent = nullptr);

    // Hides QPlainTextEdit's, which does not repaint.
    void setPlaceholderText(const QString& text);

    // The text a paste of `source` inserts, or none.
    static std::optional<QString> pastedText(const QMimeData* source);

protected:
    void insertFromMimeData(const QMimeData* source) override;
};
