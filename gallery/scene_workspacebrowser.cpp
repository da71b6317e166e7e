#include "galleryscene.h"

#include "chat/workspace/chatbrowsermodel.h"
#include "ui/chat/workspace/chatbrowserview.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QByteArray storefront = "<!doctype html><html><head><title>Storefront preview</title></head>"
                              "<body style='font-family:sans-serif;background:#f4f1ea;margin:0'>"
                              "<header style='background:#24324a;color:white;padding:18px 28px;font-size:22px'>"
                              "Storefront</header><main style='padding:28px'><h1>Spring collection</h1>"
                              "<p>Twelve new products, ready for review.</p>"
                              "<button style='padding:10px 18px;background:#e0663a;color:white;border:0;"
                              "border-radius:6px'>Add to cart</button></main>";

// Serves one page on 127.0.0.1 for as long as the pane lives; `script` runs in it.
// With a `realm`, the page answers that the visitor must sign in to it first.
QTcpServer* servePage(QObject* owner, const QByteArray& script = {}, const QByteArray& realm = {})
{
    auto* server = new QTcpServer(owner);
    server->listen(QHostAddress::LocalHost);
    QObject::connect(server, &QTcpServer::newConnection, server, [server, script, realm] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, script, realm] {
                const QByteArray request = socket->readAll();
                // Addresses of .csv files are downloads.
                const QList<QByteArray> words = request.split(' ');
                const QByteArray path = words.size() > 1 ? words.at(1) : QByteArray();
                if (path.endsWith(".csv")) {
                    const QByteArray body = "sku,price\n" + QByteArray("A-1,12\n").repeated(300);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nConnection: close\r\n"
                                  "Content-Disposition: attachment; filename=\""
                        + path.mid(path.lastIndexOf('/') + 1)
                        + "\"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                    return;
                }
                const QByteArray body = storefront + "<script>" + script + "</script></body></html>";
                const QByteArray status = realm.isEmpty()
                    ? QByteArray("200 OK\r\n")
                    : "401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"" + realm + "\"\r\n";
                socket->write("HTTP/1.1 " + status
                    + "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return server;
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser"_s,
    .size = { 760, 620 },
    .build = [](const QDir&) -> QWidget* {
        auto* model = new ChatBrowserModel();
        auto* server = servePage(model);
        const QUrl page(u"http://127.0.0.1:%1/"_s.arg(server->serverPort()));
        const QList<QUrl> detected { page, QUrl(u"https://docs.example.com/guide/setup"_s),
            QUrl(u"https://github.com/example/storefront"_s) };
        model->navigate(page);
        QWidget* pane = WorkspacePanes::createBrowserPane(*model, nullptr, detected, nullptr);
        model->setParent(pane);
        return pane;
    },
    .ready =
        [](QWidget* pane) {
            auto* model = pane->findChild<ChatBrowserModel*>();
            return model && !model->isLoading() && model->title() != ChatBrowserModel::defaultTitle;
        },
    .settleMs = 1500,
})

// The page says something twice: its words stand in the pane, which offers
// to block its further dialogs.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-dialog"_s,
    .size = { 760, 620 },
    .build = [](const QDir&) -> QWidget* {
        auto* model = new ChatBrowserModel();
        auto* server = servePage(model, "alert('Your cart was saved.'); alert('Your cart was saved again.');");
        model->navigate(QUrl(u"http://127.0.0.1:%1/"_s.arg(server->serverPort())));
        QWidget* pane = WorkspacePanes::createBrowserPane(*model, nullptr, {}, nullptr);
        model->setParent(pane);
        return pane;
    },
    .ready =
        [](QWidget* pane) {
            auto* notice = pane->findChild<QWidget*>(u"pageNotice"_s);
            auto* model = pane->findChild<ChatBrowserModel*>();
            return notice && notice->isVisible() && model && !model->isLoading();
        },
    .settleMs = 1500,
})

// No page yet: the welcome panel with the first development server's button
// and the quick links of the running servers.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-welcome"_s,
    .size = { 420, 560 },
    .build = [](const QDir&) -> QWidget* {
        auto* model = new ChatBrowserModel();
        auto* pane = new ChatBrowserView(*model);
        model->setParent(pane);
        LocalPort shop;
        shop.port = 5173;
        shop.pid = 4242;
        shop.command = u"node"_s;
        shop.address = u"127.0.0.1"_s;
        shop.cwd = u"/home/dev/storefront"_s;
        LocalPort api = shop;
        api.port = 8080;
        api.pid = 4243;
        api.cwd = u"/home/dev/storefront/api"_s;
        pane->setDevelopmentPorts({ shop, api });
        pane->setDetectedURLs({ QUrl(u"https://docs.example.com/guide/setup"_s) });
        return pane;
    },
})

namespace {

// A pane on a served page that runs `script` (behind a sign-in to `realm`, if given).
QWidget* paneWithPage(const QByteArray& script, const QByteArray& realm = {})
{
    auto* model = new ChatBrowserModel();
    auto* server = servePage(model, script, realm);
    model->navigate(QUrl(u"http://127.0.0.1:%1/"_s.arg(server->serverPort())));
    QWidget* pane = WorkspacePanes::createBrowserPane(*model, nullptr, {}, nullptr);
    model->setParent(pane);
    return pane;
}

// The bar `bar` shows, with `text` in it.
bool barShows(QWidget* pane, const QString& bar, const QString& text = {})
{
    auto* frame = pane->findChild<QWidget*>(bar);
    return frame && frame->isVisible() && frame->findChild<QLabel*>()->text().contains(text);
}

} // namespace

// A page stuck in a script: the pane says it does not answer and offers to
// stop it.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-not-answering"_s,
    .size = { 760, 620 },
    .build = [](const QDir&) { return paneWithPage("setTimeout(() => { for (;;) {} }, 300);"); },
    .ready = [](QWidget* pane) { return barShows(pane, u"pageProcess"_s); },
    .settleMs = 800,
})

// A page that opens alert after alert: its words stand in the pane, and the
// page is stopped, with Reload.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-dialog-loop"_s,
    .size = { 760, 620 },
    .build
    = [](const QDir&) { return paneWithPage("let n = 0; setInterval(() => alert('Your cart was saved ' + ++n), 0);"); },
    .ready = [](QWidget* pane) { return barShows(pane, u"pageProcess"_s); },
    .settleMs = 800,
})

// A page starts a download by itself, then two more: the pane asks about the
// first, with its name and size, and says the others were stopped.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-download"_s,
    .size = { 760, 620 },
    .build =
        [](const QDir&) {
            return paneWithPage(
                "for (let i = 0; i < 3; ++i) setTimeout(() => { const a = document.createElement('a');"
                " a.href = URL.createObjectURL(new Blob(['sku,price\\n' + 'A-1,12\\n'.repeat(300)]));"
                " a.download = 'price-list.csv'; document.body.appendChild(a); a.click(); }, 400 + 200 * i);");
        },
    .ready = [](QWidget* pane) { return barShows(pane, u"download"_s, u"stopped"_s); },
    .settleMs = 800,
})

// The user asked for two files, one after the other: the pane asks about the
// first, and the second waits its turn.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-two-downloads"_s,
    .size = { 760, 620 },
    .build = [](const QDir&) -> QWidget* {
        auto* model = new ChatBrowserModel();
        auto* server = servePage(model);
        const QUrl page(u"http://127.0.0.1:%1/"_s.arg(server->serverPort()));
        model->navigate(page);
        QWidget* pane = WorkspacePanes::createBrowserPane(*model, nullptr, {}, nullptr);
        model->setParent(pane);
        auto asked = std::make_shared<bool>(false);
        QObject::connect(model, &ChatBrowserModel::changed, pane, [model, page, asked, pane] {
            if (*asked || model->isLoading() || model->title() == ChatBrowserModel::defaultTitle)
                return;
            *asked = true;
            model->navigate(page.resolved(QUrl(u"/price-list.csv"_s)));
            QTimer::singleShot(
                800, pane, [model, page] { model->navigate(page.resolved(QUrl(u"/stock-2026.csv"_s))); });
        });
        return pane;
    },
    .ready = [](QWidget* pane) { return barShows(pane, u"download"_s, u"waits its turn"_s); },
    .settleMs = 800,
})

// A page asks for the location and to show notifications: one question at a
// time stands in the pane's bar.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-permission"_s,
    .size = { 760, 620 },
    .build =
        [](const QDir&) {
            return paneWithPage("navigator.geolocation.getCurrentPosition(() => {}, () => {});"
                                " setInterval(() => Notification.requestPermission(), 300);");
        },
    .ready = [](QWidget* pane) { return barShows(pane, u"permission"_s); },
    .settleMs = 800,
})


// A site asks the user to sign in; its realm, the server's own words, reads
// like another site's request and stands quoted.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-sign-in"_s,
    .size = { 760, 620 },
    .build =
        [](const QDir&) { return paneWithPage({}, "mine). http://127.0.0.1:8443 asks you to sign in (bank"); },
    .ready = [](QWidget* pane) { return barShows(pane, u"signIn"_s, u"asks you to sign in"_s); },
    .settleMs = 800,
})

// The page that asked moves on by itself to another site that asks too:
// the form says it is a new request, empty, and the keyboard is not in it.
VANTREL_GALLERY_SCENE({
    .name = u"workspace-browser-sign-in-moved"_s,
    .size = { 760, 620 },
    .build = [](const QDir&) -> QWidget* {
        auto* model = new ChatBrowserModel();
        auto* other = servePage(model, {}, "staging");
        auto* first = servePage(model,
            "setTimeout(() => { location.href = 'http://127.0.0.1:" + QByteArray::number(other->serverPort())
                + "/'; }, 700);",
            "mine");
        model->navigate(QUrl(u"http://127.0.0.1:%1/"_s.arg(first->serverPort())));
        QWidget* pane = WorkspacePanes::createBrowserPane(*model, nullptr, {}, nullptr);
        model->setParent(pane);
        return pane;
    },
    .ready = [](QWidget* pane) { return barShows(pane, u"signIn"_s, u"A new request"_s); },
    .settleMs = 800,
})
