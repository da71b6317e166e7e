#pragma once

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

// Readers that reach Qt's application-wide state need an application object.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "vantrel-fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// The input as one JSON object, as a line reader gets it; none when the
// bytes are no object.
inline bool jsonObject(const uint8_t* data, size_t size, QJsonObject& object)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return false;
    object = document.object();
    return true;
}
