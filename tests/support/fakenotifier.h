#pragma once

#include "platform/notifier.h"

#include <QList>
#include <QPair>

// Records what would have been shown.
class FakeNotifier final : public Notifier {
public:
    int authorizationRequests = 0;
    QList<QPair<QString, QString>> posted; // title, body

    void requestAuthorization() override { ++authorizationRequests; }
    void post(const QString& title, const QString& body) override { posted.append({ title, body }); }
};
