/*
 * Counts authorization requests and keeps posted notifications in memory; post() appends to both
 * lists, so targets[i] belongs to posted[i] and is empty where the caller named no target.
 */
#pragma once

#include "platform/notifier.h"

#include <QList>
#include <QPair>
#include <QStringList>

// Records what would have been shown.
class FakeNotifier final : public Notifier {
public:
    int authorizationRequests = 0;
    QList<QPair<QString, QString>> posted; // title, body
    QStringList targets;

    void requestAuthorization() override { ++authorizationRequests; }
    void post(const QString& title, const QString& body, const QString& target = QString()) override
    {
        posted.append({ title, body });
        targets.append(target);
    }
};
