#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

// The two GETs of the update check. Each call makes its own network access
// manager in the calling thread and waits for the answer in a local event
// loop, so it serves any thread with an event dispatcher.
namespace update {

// Anything that kept the answer from arriving: no connection, certificate,
// time-out, an error status (400 to 599), a broken transfer.
class FetchError : public std::runtime_error {
public:
    explicit FetchError(const QString& text)
        : std::runtime_error(text.toStdString())
    {
    }
    QString text() const { return QString::fromUtf8(what()); }
};

struct Connection {
    std::optional<QList<QSslCertificate>> trusted_roots; // nothing: the system's
    std::chrono::milliseconds timeout;
};

// The whole body; the time-out bounds the whole request.
QByteArray fetch(const QUrl& url, const Connection& connection);

// The body in order, in chunks of at most MAX_CHUNK bytes as they arrive.
// `on_start` runs once, when the status is known to be no error and before
// the first chunk; nothing runs for an error status. The time-out bounds each
// wait for more data. Failures thrown by the callbacks end the transfer and
// come out of this call unchanged.
constexpr qsizetype MAX_CHUNK = 8192;
void stream(const QUrl& url, const Connection& connection, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk);

} // namespace update
