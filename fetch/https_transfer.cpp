#include "fetch/https_transfer.h"

#include "fetch/fetch_protocol.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace update {
namespace {

// Qt stops reading from the connection once this much of a body waits
// unread: the helper writes on as it reads, so its memory stays flat however
// long the body is.
constexpr qint64 READ_BUFFER = 64 * 1024;

QNetworkRequest request_for(const QUrl& url, const Connection& connection)
{
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Left alone, the default configuration loads the system's roots on
    // demand; reading them all up front costs time and memory for the whole run.
    if (connection.trusted_roots) {
        QList<QSslCertificate> roots;
        for (const QByteArray& der : *connection.trusted_roots)
            roots.append(QSslCertificate(der, QSsl::Der));
        ssl.setCaCertificates(roots);
    }
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Two small GETs gain nothing from HTTP/2, and its code in Qt is where
    // the flaws were (HPACK, CONTINUATION floods): HTTP/1.1 only, and said
    // so in the handshake, so that no server picks anything else.
    ssl.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    request.setSslConfiguration(ssl);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A version line and an installer gain nothing from compression, and
    // what Qt would unpack by itself has no bound: the body as it is.
    request.setRawHeader("Accept-Encoding", "identity");
    // Transfer follows redirects itself, each hop a request of its own.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

int status_of(const QNetworkReply& reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool is_error_status(const QNetworkReply& reply)
{
    const int status = status_of(reply);
    return status >= 400 && status <= 599;
}

// Where a redirect sends the request next; nothing for any other answer.
std::optional<QUrl> redirect_target(const QNetworkReply& reply)
{
    const int status = status_of(reply);
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (status < 300 || status > 399 || location.isEmpty())
        return std::nullopt;
    return reply.url().resolved(location);
}

// The packing of a body that is not sent as it is; empty for none.
QByteArray content_encoding(const QNetworkReply& reply)
{
    const QByteArray encoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
    return encoding == "identity" ? QByteArray() : encoding;
}

// Qt joins the values of a header that comes more than once with ", ", and
// takes a length it cannot read as none: two lengths that differ leave the
// end of the body open to whatever the connection brings.
bool lengths_differ(const QNetworkReply& reply)
{
    const QList<QByteArray> lengths = reply.rawHeader("Content-Length").split(',');
    return std::any_of(lengths.cbegin(), lengths.cend(),
                       [&](const QByteArray& length) { return length.trimmed() != lengths.first().trimmed(); });
}

// An answer whose body is the one asked for: no redirect, no error status.
bool is_final(const QNetworkReply& reply)
{
    return reply.error() == QNetworkReply::NoError && !is_error_status(reply) && !redirect_target(reply);
}

QString status_text(const QNetworkReply& reply)
{
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return u"%1 antwortete mit Status %2 %3"_s.arg(reply.url().toDisplayString())
        .arg(status_of(reply))
        .arg(reason)
        .trimmed();
}

// One request with its own manager, its own loop and its time-out timer. A
// download service may answer from another host, so redirects are followed
// to any https address, each hop verified against the same roots; never to
// plain http. Only the final answer's body is read: a redirect is followed
// and an error status fails as soon as their headers are in, whatever body
// the server sends behind them.
class Transfer {
public:
    Transfer(const QUrl& url, const Connection& connection)
        : m_url(url)
        , m_connection(connection)
        , m_timeout_text(protocol::timeout_text(connection.timeout))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(connection.timeout);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fail(m_timeout_text); });
    }

    // The answer of the latest hop.
    QNetworkReply& reply() { return *m_reply; }
    // Runs for the reply of each hop as it is made.
    void on_reply(std::function<void(QNetworkReply&)> attach) { m_attach = std::move(attach); }

    // From here on the time-out bounds each stretch of the final body that
    // brings `bytes` bytes, instead of the whole request: a transfer that
    // brings less in that time has stalled, however often it sends a byte.
    void renew_time_out_every(qint64 bytes)
    {
        m_renew_every = bytes;
        m_timeout_text = protocol::stalled_text(m_connection.timeout, bytes);
    }
    // Counts bytes of the final body that have come.
    void arrived(qint64 bytes)
    {
        if (m_renew_every <= 0)
            return;
        m_since_renewal += bytes;
        if (m_since_renewal >= m_renew_every) {
            m_since_renewal = 0;
            m_timer.start();
        }
    }

    // Ends the transfer with this failure; the first one counts.
    void fail(const QString& text) { fail(std::make_exception_ptr(FetchError(text))); }
    void fail(std::exception_ptr failure)
    {
        if (!m_failure)
            m_failure = std::move(failure);
        if (m_reply)
            m_reply->abort();
    }

    void rethrow() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

    void run()
    {
        m_timer.start();
        QUrl url = m_url;
        for (int hop = 0;; ++hop) {
            m_reply.reset(m_manager.get(request_for(url, m_connection)));
            QNetworkReply* const reply = m_reply.get();
            reply->setReadBufferSize(READ_BUFFER);
            QObject::connect(reply, &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
            QObject::connect(reply, &QNetworkReply::metaDataChanged, [this, reply] {
                if (is_error_status(*reply))
                    fail(status_text(*reply));
                else if (redirect_target(*reply))
                    m_loop.quit();
                else if (const QByteArray encoding = content_encoding(*reply); !encoding.isEmpty())
                    fail(protocol::encoded_text(reply->url(), encoding));
                else if (lengths_differ(*reply))
                    fail(protocol::lengths_text(reply->url(), reply->rawHeader("Content-Length")));
            });
            // Any failure ends the transfer at once, with Qt's reason: some
            // come without finished() (a body that cannot be unpacked).
            QObject::connect(reply, &QNetworkReply::errorOccurred, [this, reply](QNetworkReply::NetworkError code) {
                if (code != QNetworkReply::OperationCanceledError)
                    fail(reply->errorString());
            });
            if (m_attach)
                m_attach(*reply);
            if (!reply->isFinished())
                m_loop.exec();
            rethrow();
            const std::optional<QUrl> target = redirect_target(*reply);
            if (target) {
                reply->abort(); // the rest of its body is not waited for
            } else if (reply->error() != QNetworkReply::NoError) {
                throw FetchError(reply->errorString());
            }
            if (!target)
                break;
            if (target->scheme() != u"https"_s)
                throw FetchError(
                    u"Weiterleitung auf die unverschlüsselte Adresse %1 abgelehnt"_s.arg(target->toDisplayString()));
            if (hop == MAX_REDIRECTS)
                throw FetchError(u"mehr als %1 Weiterleitungen"_s.arg(MAX_REDIRECTS));
            url = *target;
        }
        m_timer.stop();
        if (is_error_status(*m_reply))
            throw FetchError(status_text(*m_reply));
    }

private:
    QUrl m_url;
    Connection m_connection;
    QString m_timeout_text;
    qint64 m_renew_every = 0;
    qint64 m_since_renewal = 0;
    QNetworkAccessManager m_manager;
    QEventLoop m_loop;
    QTimer m_timer;
    std::unique_ptr<QNetworkReply> m_reply;
    std::function<void(QNetworkReply&)> m_attach;
    std::exception_ptr m_failure;
};

} // namespace

namespace direct {

QByteArray fetch(const QUrl& url, const Connection& connection, qsizetype max_size)
{
    Transfer transfer(url, connection);
    const QString too_long = protocol::too_long_text(url, max_size);
    transfer.on_reply([&](QNetworkReply& reply) {
        // Qt stops reading from the connection once this much waits unread,
        // so a long body never takes more memory than this.
        reply.setReadBufferSize(max_size + 1);
        QObject::connect(&reply, &QNetworkReply::readyRead, [&transfer, &too_long, max_size, r = &reply] {
            if (is_final(*r) && r->bytesAvailable() > max_size)
                transfer.fail(too_long);
        });
    });
    transfer.run();
    QByteArray body = transfer.reply().read(max_size + 1);
    if (body.size() > max_size)
        throw FetchError(too_long);
    return body;
}

void stream(const QUrl& url, const Connection& connection, qint64 max_size, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk)
{
    Transfer transfer(url, connection);
    transfer.renew_time_out_every(STALLED_BELOW);
    bool started = false;
    qint64 received = 0;
    const QString too_long = protocol::too_long_text(url, max_size);
    // Runs inside Qt's event loop: nothing may be thrown from here.
    const auto deliver = [&](QNetworkReply& reply) {
        try {
            if (!started) {
                if (!is_final(reply))
                    return;
                started = true;
                on_start();
            }
            char buffer[MAX_CHUNK];
            while (reply.bytesAvailable() > 0) {
                const qint64 got = reply.read(buffer, MAX_CHUNK);
                if (got <= 0)
                    break;
                received += got;
                if (received > max_size) {
                    transfer.fail(too_long);
                    return;
                }
                transfer.arrived(got);
                on_chunk(QByteArrayView(buffer, got));
            }
        } catch (...) {
            transfer.fail(std::current_exception());
        }
    };
    transfer.on_reply([&](QNetworkReply& reply) {
        QObject::connect(&reply, &QNetworkReply::readyRead, [&deliver, r = &reply] { deliver(*r); });
    });
    transfer.run();
    // A body without any bytes still makes a (then empty) file.
    deliver(transfer.reply());
    transfer.rethrow();
}

} // namespace direct
} // namespace update
