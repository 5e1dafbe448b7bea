#pragma once

#include <QByteArray>
#include <QList>

// What the update tests' TLS servers offer by ALPN: HTTP/2 first, as web
// servers do, so that a client that offers it too gets it.
inline QList<QByteArray> offered_protocols()
{
    return {QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")};
}
