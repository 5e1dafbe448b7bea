#pragma once

#include "fetch/https_client.h"

// The two GETs done here, in this process, over Qt's TLS sockets and with
// an HTTP/1.1 reader of our own (http_reader.h). Only the fetch helper (fetch_main.cpp) uses them: loaded once,
// the TLS backend stays in memory for the rest of the run.
namespace fetch::direct {

// As fetch::fetch and fetch::stream.
QByteArray fetch(const QUrl& url, const Connection& connection, qsizetype max_size);
void stream(const QUrl& url, const Connection& connection, qint64 max_size, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk);

} // namespace fetch::direct
