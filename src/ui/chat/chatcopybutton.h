#pragma once

#include "ui/components/qvpressbutton.h"

#include <functional>

class QVAnimatedValue;

// A copy button: "doc.on.doc", or a green check mark for 1.5 s after each
// press (every press schedules its own reset, so the first one to fire ends
// the feedback); the two cross-fade. With a label it reads "Copy" / "Copied".
class ChatCopyButton final : public QVPressButton {
    Q_OBJECT
public:
    ChatCopyButton(std::function<QString()> text, bool withLabel, QWidget* parent = nullptr);

    bool isCopied() const { return m_copied; }
    // How far the check mark has faded in over the copy symbol (0 to 1).
    qreal checkShown() const;
    // Tooltips for the two states.
    void setToolTips(const QString& idle, const QString& copied);

    static constexpr int feedbackMs = 1500;

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    void copy();
    void setCopied(bool copied);

    std::function<QString()> m_text;
    bool m_withLabel;
    bool m_copied = false;
    QVAnimatedValue* m_check;
    QString m_idleTip;
    QString m_copiedTip;
};
