#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>

// How the Cursor account client reaches the service: one POST at a time,
// blocking the thread that made the connection until the answer is in.
// What implements it needs QtNetwork, so it lives in a library of its own
// (libvantrel-network.so) that is loaded only when an account is signed in:
// `vantrel --dump` without one never loads QtNetwork and its TLS stack.
class CursorAccountTransport {
public:
    virtual ~CursorAccountTransport() = default;

    // The body of a 2xx answer, or why there is none (never the token).
    virtual Result<QByteArray> post(
        const QUrl& url, const QByteArray& bearerToken, const QByteArray& body, int timeoutMs)
        = 0;
    // Any thread: ends the request in flight.
    virtual void cancel() = 0;

    // A connection for the calling thread, or why there is none.
    static Result<std::unique_ptr<CursorAccountTransport>> open();

    static constexpr char libraryFileName[] = "libvantrel-network.so";
    static constexpr char entryName[] = "vantrel_open_cursor_account_transport";
    using Entry = CursorAccountTransport* (*)();
};
