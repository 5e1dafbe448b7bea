#pragma once

#include "platform/certificates.h"
#include "platform/error.h"
#include "platform/sanitizer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The two GETs of the update check. Each call runs the fetch helper
// (lorvu-fetch) and waits for its answer without an event loop: call them
// off the user-interface thread.
namespace fetch {

// Anything that kept the answer from arriving: no connection, certificate,
// time-out, an error status (400 to 599), a broken transfer.
class FetchError : public platform::Error {
public:
    using platform::Error::Error;
};

// The most memory the helper may take. It needs 20 to 40 MiB on Linux and
// Windows, 95 MiB under Wine (which counts its own libraries) whatever it
// fetches: a server that makes it take several times that much sends what
// no answer of ours holds, and a household's computer has this to spare.
#if LORVU_ADDRESS_SANITIZER
// The address sanitizer keeps up to 256 MiB of freed memory for a while.
constexpr qint64 MEMORY_CEILING = qint64(1) << 30;
#else
constexpr qint64 MEMORY_CEILING = qint64(256) << 20;
#endif

struct Connection {
    std::optional<platform::Certificates> trusted_roots; // nothing: the system's
    std::chrono::milliseconds timeout;
    qint64 memory_ceiling = MEMORY_CEILING;
};

// Redirects are followed to any https address, at most this many in a row.
constexpr int MAX_REDIRECTS = 5;

// The whole body, which must not be longer than `max_size` bytes; the
// time-out bounds the whole request.
QByteArray fetch(const QUrl& url, const Connection& connection, qsizetype max_size);

// The body in order, in chunks of at most MAX_CHUNK bytes as they arrive; a
// body longer than `max_size` bytes fails as soon as it is. `on_start` runs
// once, when the status is known to be no error and before the first chunk;
// nothing runs for an error status. A transfer that brings less than
// STALLED_BELOW bytes of the body within the time-out has stalled and fails:
// a slow line that really carries data always brings more, a server that
// drips a byte now and then never ends otherwise. Failures thrown by the
// callbacks end the transfer and come out of this call unchanged.
constexpr qsizetype MAX_CHUNK = 8192;
constexpr qsizetype STALLED_BELOW = 1024;
void stream(const QUrl& url, const Connection& connection, qint64 max_size, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk);

namespace testing {

// Runs `path` instead of the fetch helper; empty for the helper again.
void set_helper(const QString& path);

} // namespace testing

} // namespace fetch
