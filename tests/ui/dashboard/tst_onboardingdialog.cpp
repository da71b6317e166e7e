/*
 * Checks the onboarding dialog's contents, and that either of its two buttons closes it and
 * records the choice, with a separate settings file for each case inside one temporary directory.
 */
#include "support/settings.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvsettingsdivider.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/dashboard/onboarding/onboardingdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestOnboardingDialog final : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void listsTheThreeSourcesAndNoSettingsButton()
    {
        Settings settings(m_dir.filePath(u"a.conf"_s), nullptr);
        OnboardingDialog dialog(settings);
        QCOMPARE(dialog.size(), QSize(620, 550));
        QList<AgentPlatform> platforms;
        for (auto* row : dialog.findChildren<QWidget*>(u"onboardingSource"_s))
            platforms << row->findChild<PlatformIcon*>()->platform();
        // Order counts here: the list is built in the order findChildren() returns the rows, so
        // reordering the sources fails the comparison.
        QCOMPARE(
            platforms, (QList<AgentPlatform> { AgentPlatform::Claude, AgentPlatform::Cursor, AgentPlatform::Zevev }));
        // Three rows need two dividers, one between each neighbouring pair.
        QCOMPARE(dialog.findChildren<QVSettingsDivider*>().size(), 2);
        for (auto* button : dialog.findChildren<QPushButton*>())
            QVERIFY(button->text() != u"Open Settings"_s);
        QCOMPARE(dialog.findChildren<QPushButton*>().size(), 2);
    }

    void eitherButtonEndsOnboarding_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::newRow("skip for now") << true;
        QTest::newRow("get started") << false;
    }
    void eitherButtonEndsOnboarding()
    {
        QFETCH(bool, skip);
        // The file is named after the data row, so the flag stored by one row cannot make the
        // other pass.
        Settings settings(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".conf"_s), nullptr);
        OnboardingDialog dialog(settings);
        dialog.show();
        // The spy has to exist before the click, because click() runs the connected slots at once
        // and an earlier emission would go uncounted.
        QSignalSpy finished(&dialog, &QDialog::finished);
        (skip ? dialog.skipButton() : dialog.getStartedButton())->click();
        QCOMPARE(finished.count(), 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(settings.value(OnboardingDialog::onboardedKey()).toBool(), true);
    }
};

QTEST_MAIN(TestOnboardingDialog)
#include "tst_onboardingdialog.moc"
