/*
 * Builds the browser view and gives it the detected URLs. With a store, the development ports are
 * set at once and again on each localPortsChanged, until the pane or the store is destroyed.
 */
#include "ui/chat/workspace/workspacepanes.h"

#include "store/appstore.h"
#include "ui/chat/workspace/chatbrowserview.h"

QWidget* WorkspacePanes::createBrowserPane(
    ChatBrowserModel& model, AppStore* store, const QList<QUrl>& detectedURLs, QWidget* parent)
{
    auto* pane = new ChatBrowserView(model, parent);
    pane->setDetectedURLs(detectedURLs);
    if (store) {
        // The quick links follow the port scan while the pane is shown.
        pane->setDevelopmentPorts(store->developmentPorts());
        QObject::connect(store, &AppStore::localPortsChanged, pane,
            [pane, store] { pane->setDevelopmentPorts(store->developmentPorts()); });
    }
    return pane;
}
