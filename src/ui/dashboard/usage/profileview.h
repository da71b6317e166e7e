#pragma once

#include "models/profileactivity.h"
#include "models/tokenactivitygrid.h"

#include <QList>
#include <QScrollArea>

class AppStore;
class QVAnimatedValue;
class QVSpinner;
class QLabel;
class QVPressButton;
class TokenActivityHeatmap;

// The Profile page: who the local user is, four figures of the last 52
// weeks and the token heatmap with its mode picker and legend. Asks the
// store for the profile trend whenever it is shown.
class ProfileView final : public QScrollArea {
    Q_OBJECT
public:
    ProfileView(AppStore& store, TokenActivityMode mode, QWidget* parent = nullptr);

    // From the system's account record, read at each call.
    static QString localUserName();
    static QString localUserInitials();

    TokenActivityMode activityMode() const { return m_mode; }
    void setActivityMode(TokenActivityMode mode);
    QList<ProfileStat> profileStats() const;
    TokenActivityHeatmap* heatmap() const { return m_heatmap; }
    const QList<QVPressButton*>& modeButtons() const { return m_modeButtons; }
    QString cursorLegend() const;
    QVSpinner* spinner() const { return m_spinner; }
    // 0 to 1: how far the spinner has faded in.
    qreal spinnerShown() const;
    // The figures as shown, in strip order.
    QStringList statValues() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppStore& m_store;
    TokenActivityMode m_mode;
    QList<QLabel*> m_statValues;
    QList<QWidget*> m_statCells;
    QList<QVPressButton*> m_modeButtons;
    QVSpinner* m_spinner;
    QVAnimatedValue* m_spinnerShown;
    TokenActivityHeatmap* m_heatmap;
    QLabel* m_cursorLegend;
};
