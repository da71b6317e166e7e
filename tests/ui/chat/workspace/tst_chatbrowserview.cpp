#include "chat/workspace/chatbrowsermodel.h"
#include "ui/chat/workspace/chatbrowserview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include "support/menuprobe.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The prompts visible in `window`, whoever owns them.
QList<QMessageBox*> visiblePrompts(QWidget& window)
{
    QList<QMessageBox*> prompts;
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible())
            prompts.append(box);
    return prompts;
}

void rejectPrompts(QWidget& window)
{
    for (QMessageBox* box : visiblePrompts(window))
        box->reject();
}

QStringList linkAddresses(const QWidget& pane)
{
    QStringList addresses;
    const auto* strip = pane.findChild<QScrollArea*>(u"quickLinks"_s);
    if (!strip || strip->isHidden())
        return addresses;
    for (const QToolButton* button : strip->widget()->findChildren<QToolButton*>())
        addresses.append(button->toolTip());
    return addresses;
}

LocalPort port(qint64 number)
{
    LocalPort p;
    p.port = number;
    p.pid = 100 + qint32(number);
    p.command = u"node"_s;
    p.address = u"127.0.0.1"_s;
    p.cwd = u"/home/u/shop"_s;
    return p;
}

// A Browser pane shown in a window of its own.
struct ShownPane {
    QWidget window;
    ChatBrowserModel model;
    QPointer<QWidget> pane;
    ShownPane()
    {
        window.resize(700, 500);
        pane = WorkspacePanes::createBrowserPane(model, nullptr, {}, &window);
        window.show();
    }
};

} // namespace

class TestChatBrowserView final : public QObject {
    Q_OBJECT
private:
    // The pane's Developer Tools window, opened as its menu does.
    static QWebEngineView* openDeveloperTools(QWidget* pane)
    {
        QAction* open = nullptr;
        for (QAction* action : pane->findChildren<QAction*>())
            if (action->text() == u"Developer Tools"_s)
                open = action;
        if (!open)
            return nullptr;
        open->trigger();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowTitle() == u"Developer Tools"_s)
                return qobject_cast<QWebEngineView*>(top);
        return nullptr;
    }

    // Closes whatever modal box shows, saying that one did: run from the
    // event loop, it only sees one whose own loop runs.
    void closeModalBoxes(QTimer& watch, bool& shown)
    {
        connect(&watch, &QTimer::timeout, this, [&shown] {
            if (auto* modal = QApplication::activeModalWidget()) {
                shown = true;
                modal->close();
            }
        });
        watch.start(10);
    }

private Q_SLOTS:
    // A site asks for a permission; before the user answers, the pane goes
    // (another conversation, the workspace closed). The prompt goes with it
    // and the app carries on.
    void promptGoesWithItsPage()
    {
        ShownPane shown;
        QWidget& window = shown.window;
        QPointer<QWidget>& pane = shown.pane;
        auto* web = pane->findChild<QWebEngineView*>();
        QVERIFY(web);

        QTimer::singleShot(0, &window, [&] { delete pane.data(); });
        QTimer::singleShot(400, &window, [&] { rejectPrompts(window); });
        Q_EMIT web->page()->featurePermissionRequested(QUrl(u"http://127.0.0.1:5173"_s), QWebEnginePage::Geolocation);
        QTRY_VERIFY(!pane);
        QTest::qWait(600);
        QCOMPARE(visiblePrompts(window).size(), 0);
    }

    // The question waits in the pane's bar, without a window of its own:
    // asked again, it is counted; refused, the page is not asked again.
    void promptIsAnsweredLater()
    {
        ShownPane shown;
        QWidget* pane = shown.pane;
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        const QUrl maps(u"https://maps.example"_s);
        Q_EMIT page->featurePermissionRequested(maps, QWebEnginePage::Geolocation);
        QCOMPARE(visiblePrompts(shown.window).size(), 0);
        auto* bar = pane->findChild<QWidget*>(u"permission"_s);
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->findChild<QLabel*>()->text(), u"maps.example wants to know your location."_s);
        Q_EMIT page->featurePermissionRequested(maps, QWebEnginePage::Geolocation);
        QCOMPARE(bar->findChild<QLabel*>()->text(), u"maps.example wants to know your location. (asked 2 times)"_s);
        QAbstractButton* deny = nullptr;
        for (QAbstractButton* button : bar->findChildren<QAbstractButton*>())
            if (button->text() == u"Deny"_s)
                deny = button;
        QVERIFY(deny);
        deny->click();
        QVERIFY(!bar->isVisible());
        Q_EMIT page->featurePermissionRequested(maps, QWebEnginePage::Geolocation);
        QVERIFY(!bar->isVisible());
        QCOMPARE(visiblePrompts(shown.window).size(), 0);
    }

    // Quick links follow the port scan and the conversation in place.
    void quickLinksChangeInPlace()
    {
        ChatBrowserModel model;
        ChatBrowserView pane(model);
        pane.resize(700, 500);
        pane.show();
        QPointer<QWebEngineView> web = pane.webView();
        QCOMPARE(linkAddresses(pane), QStringList());

        pane.setDevelopmentPorts({ port(5173), port(3000) });
        QCOMPARE(linkAddresses(pane), (QStringList { u"http://localhost:5173"_s, u"http://localhost:3000"_s }));
        pane.setDetectedURLs({ QUrl(u"https://docs.example/guide"_s) });
        QCOMPARE(linkAddresses(pane),
            (QStringList { u"http://localhost:5173"_s, u"http://localhost:3000"_s, u"https://docs.example/guide"_s }));
        // The server on 5173 stopped.
        pane.setDevelopmentPorts({ port(3000) });
        QCOMPARE(linkAddresses(pane), (QStringList { u"http://localhost:3000"_s, u"https://docs.example/guide"_s }));
        pane.setDevelopmentPorts({});
        pane.setDetectedURLs({});
        QCOMPARE(linkAddresses(pane), QStringList());
        QCOMPARE(pane.webView(), web.data());
    }

    // A scan that leaves the links as they were (a listener beyond the six
    // places comes or goes, a linked server restarts under another process
    // id) keeps the same buttons: nothing is made or painted anew.
    void aScanThatLeavesTheLinksKeepsTheButtons_data()
    {
        QTest::addColumn<QList<LocalPort>>("next");
        QList<LocalPort> many;
        for (int i = 0; i < 7; ++i)
            many.append(port(8000 + i));
        QList<LocalPort> restarted = many;
        restarted[1].pid += 1000;
        QTest::newRow("a listener beyond the places goes") << many.mid(0, 6);
        QTest::newRow("another listener beyond the places comes") << many + QList<LocalPort> { port(9000) };
        QTest::newRow("a linked server restarts") << restarted;
    }
    void aScanThatLeavesTheLinksKeepsTheButtons()
    {
        QFETCH(QList<LocalPort>, next);
        ChatBrowserModel model;
        ChatBrowserView pane(model);
        pane.resize(700, 500);
        pane.show();
        QList<LocalPort> many;
        for (int i = 0; i < 7; ++i)
            many.append(port(8000 + i));
        pane.setDevelopmentPorts(many);
        const QStringList links = linkAddresses(pane);
        QCOMPARE(links.size(), 6);
        const auto* strip = pane.findChild<QScrollArea*>(u"quickLinks"_s);
        QVERIFY(strip);
        const QList<QToolButton*> buttons = strip->widget()->findChildren<QToolButton*>();
        QList<QPointer<QToolButton>> kept(buttons.cbegin(), buttons.cend());

        pane.setDevelopmentPorts(next);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(linkAddresses(pane), links);
        for (const QPointer<QToolButton>& button : std::as_const(kept))
            QVERIFY(button);
        QCOMPARE(strip->widget()->findChildren<QToolButton*>(), buttons);
    }

    // Other people's servers on lower ports fill the six places; the
    // conversation's own server is still linked, first, and the welcome
    // panel opens it.
    void projectServerLeadsAmongMany()
    {
        ChatBrowserModel model;
        ChatBrowserView pane(model);
        pane.resize(700, 500);
        pane.show();
        QList<LocalPort> ports;
        for (int i = 0; i < 7; ++i) {
            LocalPort other = port(8000 + i);
            other.cwd = u"/tmp/run-%1/journey-app"_s.arg(i);
            ports.append(other);
        }
        LocalPort own = port(54701);
        own.cwd = u"/home/u/journey-app"_s;
        ports.append(own);
        pane.setDevelopmentPorts(ports);
        QVERIFY(!linkAddresses(pane).contains(u"http://localhost:54701"_s));

        pane.setProjectFolder(QUrl::fromLocalFile(u"/home/u/journey-app"_s));
        const QStringList links = linkAddresses(pane);
        QCOMPARE(links.size(), 6);
        QCOMPARE(links.first(), u"http://localhost:54701"_s);
        QToolButton* open = nullptr;
        for (QToolButton* button : pane.findChildren<QToolButton*>())
            if (button->text().startsWith(u"Open "_s))
                open = button;
        QVERIFY(open);
        QCOMPARE(open->text(), u"Open journey-app · :54701"_s);
        open->click();
        QCOMPARE(model.address(), u"http://localhost:54701"_s);
    }

    // Every control of the toolbar is named for screen readers by what it
    // does, never by a glyph.
    void toolbarControlsHaveNames()
    {
        ChatBrowserModel model;
        std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
        QStringList names;
        for (const QAbstractButton* button : pane->findChildren<QAbstractButton*>())
            if (!button->accessibleName().isEmpty() && button->text().isEmpty())
                names.append(button->accessibleName());
        for (const QString& expected : { u"Back"_s, u"Forward"_s, u"Reload"_s, u"More"_s })
            QVERIFY2(names.contains(expected), qPrintable(expected));
        const auto* address = pane->findChild<QLineEdit*>();
        QVERIFY(address);
        QCOMPARE(address->accessibleName(), u"Address"_s);
    }

    // An address put into the field by assistive technology (a screen
    // reader, voice control) is the user's, as a typed one is: what the page
    // says after it does not take the field back before Return.
    void anAddressSetByAssistiveTechnologyStays_data()
    {
        QTest::addColumn<bool>("asValue");
        QTest::newRow("its text replaced") << false;
        QTest::newRow("its value set") << true;
    }

    void anAddressSetByAssistiveTechnologyStays()
    {
        QFETCH(bool, asValue);
        ChatBrowserModel model;
        std::unique_ptr<QWidget> pane(WorkspacePanes::createBrowserPane(model, nullptr, {}, nullptr));
        auto* address = pane->findChild<QLineEdit*>();
        QVERIFY(address);
        model.navigate(QUrl(u"http://127.0.0.1:9/files.html"_s));
        QTRY_COMPARE(address->text(), model.address());
        QAccessibleInterface* field = QAccessible::queryAccessibleInterface(address);
        QVERIFY(field && field->editableTextInterface());
        const QString typed = u"127.0.0.1:9/big.bin"_s;
        if (asValue)
            field->setText(QAccessible::Value, typed);
        else
            field->editableTextInterface()->replaceText(0, int(address->text().size()), typed);
        QCOMPARE(address->text(), typed);
        Q_EMIT model.changed(); // the page's title, its progress, its address again
        QCOMPARE(address->text(), typed);
    }

    // A page's file input (the page may click it on any click of the user's)
    // opens no chooser: a modal one would hold the app in a loop of its own
    // while the page, the pane or the app can go.
    // The page in the pane, and the Developer Tools' own page beside it: the
    // tools import a file (a profile, a HAR) through a file input too.
    void aPagesFileInputOpensNoChooser_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("tools");
        for (const bool tools : { false, true }) {
            const QString page = tools ? u"Developer Tools, "_s : u"pane, "_s;
            QTest::newRow(qPrintable(page + u"one file"_s)) << int(QWebEnginePage::FileSelectOpen) << tools;
            QTest::newRow(qPrintable(page + u"several files"_s))
                << int(QWebEnginePage::FileSelectOpenMultiple) << tools;
        }
    }
    void aPagesFileInputOpensNoChooser()
    {
        QFETCH(int, mode);
        QFETCH(bool, tools);
        ShownPane shown;
        QWidget* pane = shown.pane;
        QWebEnginePage* page = pane->findChild<QWebEngineView*>()->page();
        const std::unique_ptr<QWebEngineView> toolsWindow(tools ? openDeveloperTools(pane) : nullptr);
        if (tools) {
            QVERIFY(toolsWindow);
            page = toolsWindow->page();
        }
        bool chooserShown = false;
        QTimer watch;
        closeModalBoxes(watch, chooserShown);
        // What the web engine calls when the page's file input asks.
        struct Asker : QWebEnginePage {
            using QWebEnginePage::chooseFiles;
        };
        const auto choose = &Asker::chooseFiles;
        const QStringList chosen
            = (page->*choose)(QWebEnginePage::FileSelectionMode(mode), { u"/etc/passwd"_s }, { u"image/*"_s });
        QVERIFY(!chooserShown);
        QVERIFY(chosen.isEmpty());
        // The pane says why nothing happens, in the pane.
        if (!tools) {
            auto* notice = pane->findChild<QWidget*>(u"pageNotice"_s);
            QTRY_VERIFY(notice->isVisible());
            QVERIFY2(notice->findChild<QLabel*>()->text().contains(u"The Browser pane cannot upload files"_s),
                qPrintable(notice->findChild<QLabel*>()->text()));
        }
    }

    // The pane's More menu is shown, not run in a loop of its own under the
    // click, in which the pane or the app could go.
    void theMoreMenuIsShownNotRun()
    {
        ShownPane shown;
        QWidget* pane = shown.pane;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QAbstractButton* more = nullptr;
        for (QAbstractButton* button : pane->findChildren<QAbstractButton*>())
            if (button->accessibleName() == u"More"_s)
                more = button;
        QVERIFY(more);
        QCOMPARE(menuShownAfterTheClick(more), std::optional<bool>(true));
    }

    // The Developer Tools open once, from the More menu or with the
    // Ctrl+Shift+I it shows: choosing them again brings the same window back.
    void theDeveloperToolsOpenOnce_data()
    {
        QTest::addColumn<QStringList>("ways");
        QTest::newRow("menu twice") << QStringList { u"menu"_s, u"menu"_s };
        QTest::newRow("shortcut") << QStringList { u"keys"_s };
        QTest::newRow("shortcut, then menu, then shortcut") << QStringList { u"keys"_s, u"menu"_s, u"keys"_s };
    }
    void theDeveloperToolsOpenOnce()
    {
        QFETCH(QStringList, ways);
        ShownPane shown;
        QWidget* pane = shown.pane;
        QApplication::setActiveWindow(&shown.window);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        QAction* item = nullptr;
        for (QAction* action : pane->findChildren<QAction*>())
            if (action->text() == u"Developer Tools"_s)
                item = action;
        QVERIFY(item);
        QCOMPARE(item->shortcut(), QKeySequence(u"Ctrl+Shift+I"_s));
        const auto toolsWindows = [] {
            QList<QWidget*> windows;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->windowTitle() == u"Developer Tools"_s && top->isVisible())
                    windows.append(top);
            return windows;
        };
        auto* address = pane->findChild<QLineEdit*>();
        for (const QString& way : ways) {
            if (way == u"menu"_s) {
                item->trigger();
            } else {
                QApplication::setActiveWindow(&shown.window);
                address->setFocus();
                QTRY_VERIFY(address->hasFocus());
                QTest::keyClick(address, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
            }
            QTRY_COMPARE(toolsWindows().size(), 1);
        }
        QVERIFY(address->text().isEmpty());
        const std::unique_ptr<QWidget> tools(toolsWindows().value(0));
    }

    // The tools' own page asks with the engine's boxes unless told otherwise,
    // each in a loop of its own: it answers at once instead, as nobody asked.
    void theDeveloperToolsAskWithNoBox_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("alert") << u"alert"_s;
        QTest::newRow("confirm") << u"confirm"_s;
        QTest::newRow("prompt") << u"prompt"_s;
    }
    void theDeveloperToolsAskWithNoBox()
    {
        QFETCH(QString, dialog);
        ShownPane shown;
        QWidget* pane = shown.pane;
        const std::unique_ptr<QWebEngineView> toolsWindow(openDeveloperTools(pane));
        QVERIFY(toolsWindow);
        bool boxShown = false;
        QTimer watch;
        closeModalBoxes(watch, boxShown);
        // What the web engine calls when the page's script asks.
        struct Asker : QWebEnginePage {
            using QWebEnginePage::javaScriptAlert;
            using QWebEnginePage::javaScriptConfirm;
            using QWebEnginePage::javaScriptPrompt;
        };
        QWebEnginePage* page = toolsWindow->page();
        const QUrl origin(u"devtools://devtools"_s);
        bool answer = false;
        QString text = u"typed"_s;
        if (dialog == u"alert"_s)
            (page->*(&Asker::javaScriptAlert))(origin, u"Done"_s);
        else if (dialog == u"confirm"_s)
            answer = (page->*(&Asker::javaScriptConfirm))(origin, u"Clear?"_s);
        else
            answer = (page->*(&Asker::javaScriptPrompt))(origin, u"Name?"_s, u"x"_s, &text);
        QVERIFY(!boxShown);
        QVERIFY(!answer);
    }

    // The conversation's view ends its models before its panes: a pane that
    // outlives its model, shown or not, ends without reaching it.
    void aPaneOutlivesItsModel_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown") << true;
    }
    void aPaneOutlivesItsModel()
    {
        QFETCH(bool, shown);
        auto model = std::make_unique<ChatBrowserModel>();
        auto pane = std::make_unique<ChatBrowserView>(*model);
        if (shown) {
            pane->resize(600, 400);
            pane->show();
            QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        }
        model.reset();
        QTest::qWait(0);
        pane.reset();
    }

    // Tab goes through the pane in the order it is drawn, top to bottom,
    // and every stop is named.
    void tabFollowsThePane()
    {
        ChatBrowserModel model;
        ChatBrowserView pane(model);
        pane.resize(700, 500);
        pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        pane.setDevelopmentPorts({ port(5173) });
        pane.setDetectedURLs({ QUrl(u"https://docs.example/guide"_s) });
        const auto links = pane.findChild<QScrollArea*>(u"quickLinks"_s)->widget()->findChildren<QToolButton*>();
        QCOMPARE(links.size(), 2);
        QTRY_VERIFY(
            std::all_of(links.cbegin(), links.cend(), [](const QToolButton* link) { return link->isVisible(); }));
        QStringList stops;
        auto* address = pane.findChild<QLineEdit*>();
        QWidget* widget = address;
        do {
            if (widget->isVisibleTo(&pane) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
                && pane.isAncestorOf(widget))
                stops.append(widget->accessibleName());
            widget = widget->nextInFocusChain();
        } while (widget != address && stops.size() < 50);
        QVERIFY2(!stops.contains(QString()), qPrintable(stops.join(u" | "_s)));
        const qsizetype more = stops.indexOf(u"More"_s);
        QVERIFY2(more >= 0 && more + 2 < stops.size(), qPrintable(stops.join(u" | "_s)));
        QCOMPARE(stops.at(more + 1), u"shop  :5173"_s);
        QCOMPARE(stops.at(more + 2), u"docs.example  /guide"_s);
        QVERIFY2(stops.indexOf(u"Open shop · :5173"_s) > more + 2, qPrintable(stops.join(u" | "_s)));
    }
};

QTEST_MAIN(TestChatBrowserView)
#include "tst_chatbrowserview.moc"
