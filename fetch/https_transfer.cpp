#include "fetch/https_transfer.h"

#include "fetch/fetch_protocol.h"
#include "fetch/http_reader.h"

#include <QEventLoop>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace fetch {
namespace {

// What is read from the connection is handed on, piece by piece of this
// size, before more is read: the helper's memory stays flat however long
// the body is. The socket's own buffer is left without a bound: with one,
// what a peer sent just before it closed can stay undecrypted (Schannel).
constexpr qint64 READ_BUFFER = 64 * 1024;

QSslConfiguration tls_for(const Connection& connection)
{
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
    // HTTP/1.1 only, and said so in the handshake, so that no server picks
    // anything else: two small GETs gain nothing from HTTP/2.
    ssl.setAllowedNextProtocols({QSslConfiguration::NextProtocolHttp1_1});
    return ssl;
}

QByteArray request_for(const QUrl& url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1 && url.port() != 443)
        host += ':' + QByteArray::number(url.port());
    // A version line and an installer gain nothing from compression, and
    // what would be unpacked has no bound: the body as it is.
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUser-Agent: Lorvu-Inventar\r\nAccept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
}

bool is_error_status(int status)
{
    return status >= 400 && status <= 599;
}

// Where a redirect sends the request next; nothing for any other answer.
std::optional<QUrl> redirect_target(const QUrl& from, const http::Head& head)
{
    const QByteArray location = head.first("location");
    if (head.status < 300 || head.status > 399 || location.isEmpty())
        return std::nullopt;
    return from.resolved(QUrl::fromEncoded(location));
}

// The packing of a body that is not sent as it is; empty for none.
QByteArray content_encoding(const http::Head& head)
{
    const QByteArray encoding = head.first("content-encoding").trimmed().toLower();
    return encoding == "identity" ? QByteArray() : encoding;
}

// Two lengths that differ leave the end of the body open to whatever the
// connection brings.
bool lengths_differ(const http::Head& head)
{
    const QList<QByteArray> lengths = head.values("content-length");
    return std::any_of(lengths.cbegin(), lengths.cend(),
                       [&](const QByteArray& length) { return length != lengths.first(); });
}

QString status_text(const QUrl& url, const http::Head& head)
{
    return u"%1 antwortete mit Status %2 %3"_s.arg(url.toDisplayString())
        .arg(head.status)
        .arg(QString::fromLatin1(head.reason))
        .trimmed();
}

// One request with its own loop and its time-out timer, over a connection
// of its own for each hop. A download service may answer from another
// host, so redirects are followed to any https address, each hop verified
// against the same roots; never to plain http. Only the final answer's body
// is read: a redirect is followed and an error status fails as soon as
// their heads are in, whatever body the server sends behind them.
class Transfer {
public:
    Transfer(const QUrl& url, const Connection& connection)
        : m_url(url)
        , m_connection(connection)
        , m_tls(tls_for(connection))
        , m_timeout_text(protocol::timeout_text(connection.timeout))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(connection.timeout);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fail(m_timeout_text); });
    }

    // The final answer's head is in, with no error status.
    void on_start(std::function<void()> start) { m_on_start = std::move(start); }
    // Bytes of the final answer's body, in order.
    void on_body(std::function<void(QByteArrayView)> body) { m_on_body = std::move(body); }

    // From here on the time-out bounds each stretch of the final body that
    // brings `bytes` bytes, instead of the whole request: a transfer that
    // brings less in that time has stalled, however often it sends a byte.
    void renew_time_out_every(qint64 bytes)
    {
        m_renew_every = bytes;
        m_timeout_text = protocol::stalled_text(m_connection.timeout, bytes);
    }

    // Ends the transfer with this failure; the first one counts.
    void fail(const QString& text) { fail(std::make_exception_ptr(FetchError(text))); }
    void fail(std::exception_ptr failure)
    {
        if (!m_failure)
            m_failure = std::move(failure);
        if (m_socket)
            m_socket->abort();
        m_loop.quit();
    }

    // Runs the request to the end of the final body. Throws FetchError, or
    // what the callbacks threw.
    void run()
    {
        m_timer.start();
        QUrl url = m_url;
        for (int hop = 0;; ++hop) {
            m_redirect.reset();
            exchange(url);
            if (m_failure)
                std::rethrow_exception(m_failure);
            if (!m_redirect)
                break;
            if (m_redirect->scheme() != u"https"_s)
                throw FetchError(u"Weiterleitung auf die unverschlüsselte Adresse %1 abgelehnt"_s.arg(
                    m_redirect->toDisplayString()));
            if (hop == MAX_REDIRECTS)
                throw FetchError(u"mehr als %1 Weiterleitungen"_s.arg(MAX_REDIRECTS));
            url = *m_redirect;
        }
        m_timer.stop();
    }

private:
    // One GET on a connection of its own, until its answer has been read
    // as far as it counts.
    void exchange(const QUrl& url)
    {
        if (url.scheme() != u"https"_s || url.host().isEmpty())
            throw FetchError(u"%1 ist keine https-Adresse"_s.arg(url.toDisplayString()));
        m_url_now = url;
        m_reader = http::ResponseReader();
        m_done = false;
        m_tls_errors.clear();
        m_socket = std::make_unique<QSslSocket>();
        QSslSocket* const socket = m_socket.get();
        socket->setSslConfiguration(m_tls);
        QObject::connect(socket, &QSslSocket::encrypted,
                         [socket, request = request_for(url)] { socket->write(request); });
        QObject::connect(socket, &QSslSocket::readyRead, [this] { read(); });
        // What came before the end is read first: a server may close right
        // after its last byte.
        QObject::connect(socket, &QSslSocket::disconnected, [this] { read(true); });
        QObject::connect(socket, &QSslSocket::errorOccurred, [this, socket](QAbstractSocket::SocketError error) {
            if (m_done)
                return;
            if (error == QAbstractSocket::RemoteHostClosedError)
                read(true);
            else if (error == QAbstractSocket::SslHandshakeFailedError && !m_tls_errors.isEmpty())
                fail(u"%1: %2"_s.arg(socket->errorString(), m_tls_errors.join(u"; "_s)));
            else
                fail(socket->errorString());
        });
        // The handshake fails after this, with a text of its own.
        QObject::connect(socket, &QSslSocket::sslErrors, [this](const QList<QSslError>& errors) {
            for (const QSslError& error : errors)
                m_tls_errors.append(error.errorString());
        });
        socket->connectToHostEncrypted(url.host(), quint16(url.port(443)));
        if (!m_done && !m_failure)
            m_loop.exec();
        socket->disconnect();
        socket->abort();
        m_socket.reset();
    }

    // Reads what the connection holds; `closed` when it has ended.
    void read(bool closed = false)
    {
        if (m_done || m_failure || !m_socket)
            return;
        try {
            char buffer[READ_BUFFER];
            for (;;) {
                const qint64 got = m_socket->read(buffer, READ_BUFFER);
                if (got > 0)
                    m_reader.append(QByteArrayView(buffer, got));
                if (got <= 0 && closed)
                    m_reader.close();
                if (!take_answer() || got <= 0)
                    break;
            }
        } catch (const http::BrokenAnswer& broken) {
            fail(u"die Antwort von %1 ist fehlerhaft: %2"_s.arg(m_url_now.toDisplayString(), broken.text()));
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Moves the reader on as far as it goes; false once the exchange is over.
    bool take_answer()
    {
        for (;;) {
            switch (m_reader.next()) {
            case http::ResponseReader::Step::NeedMore:
                return true;
            case http::ResponseReader::Step::Head:
                if (!take_head())
                    return false;
                break;
            case http::ResponseReader::Step::Body:
                m_since_renewal += m_reader.body().size();
                if (m_renew_every > 0 && m_since_renewal >= m_renew_every) {
                    m_since_renewal = 0;
                    m_timer.start();
                }
                m_on_body(m_reader.body());
                if (m_failure)
                    return false;
                break;
            case http::ResponseReader::Step::Done:
                m_done = true;
                m_loop.quit();
                return false;
            }
        }
    }

    // False when the exchange ends with the head: a redirect or a failure.
    bool take_head()
    {
        const http::Head& head = m_reader.head();
        if (is_error_status(head.status)) {
            fail(status_text(m_url_now, head));
            return false;
        }
        if (const std::optional<QUrl> target = redirect_target(m_url_now, head)) {
            m_redirect = target;
            m_done = true;
            m_loop.quit();
            return false;
        }
        if (const QByteArray encoding = content_encoding(head); !encoding.isEmpty()) {
            fail(protocol::encoded_text(m_url_now, encoding));
            return false;
        }
        if (lengths_differ(head)) {
            fail(protocol::lengths_text(m_url_now, head.values("content-length").join(", ")));
            return false;
        }
        m_reader.frame(); // a body whose end cannot be told fails before it starts
        if (m_on_start)
            m_on_start();
        return !m_failure;
    }

    QUrl m_url;
    QUrl m_url_now;
    Connection m_connection;
    QSslConfiguration m_tls;
    QString m_timeout_text;
    qint64 m_renew_every = 0;
    qint64 m_since_renewal = 0;
    QEventLoop m_loop;
    QTimer m_timer;
    std::unique_ptr<QSslSocket> m_socket;
    http::ResponseReader m_reader;
    QStringList m_tls_errors;
    bool m_done = false;
    std::optional<QUrl> m_redirect;
    std::function<void()> m_on_start;
    std::function<void(QByteArrayView)> m_on_body;
    std::exception_ptr m_failure;
};

} // namespace

namespace direct {

QByteArray fetch(const QUrl& url, const Connection& connection, qsizetype max_size)
{
    Transfer transfer(url, connection);
    const QString too_long = protocol::too_long_text(url, max_size);
    QByteArray body;
    transfer.on_body([&](QByteArrayView bytes) {
        if (body.size() + bytes.size() > max_size)
            transfer.fail(too_long);
        else
            body.append(bytes);
    });
    transfer.run();
    return body;
}

void stream(const QUrl& url, const Connection& connection, qint64 max_size, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk)
{
    Transfer transfer(url, connection);
    transfer.renew_time_out_every(STALLED_BELOW);
    qint64 received = 0;
    const QString too_long = protocol::too_long_text(url, max_size);
    transfer.on_start(on_start);
    transfer.on_body([&](QByteArrayView bytes) {
        received += bytes.size();
        if (received > max_size) {
            transfer.fail(too_long);
            return;
        }
        for (qsizetype at = 0; at < bytes.size(); at += MAX_CHUNK)
            on_chunk(bytes.sliced(at, std::min(MAX_CHUNK, bytes.size() - at)));
    });
    transfer.run();
}

} // namespace direct
} // namespace fetch
