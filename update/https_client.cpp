#include "update/https_client.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace update {
namespace {

QNetworkRequest request_for(const QUrl& url, const Connection& connection)
{
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Left alone, the default configuration loads the system's roots on
    // demand; reading them all up front costs time and memory for the whole run.
    if (connection.trusted_roots)
        ssl.setCaCertificates(*connection.trusted_roots);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    // A redirect may move within the download server, never to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    return request;
}

bool is_error_status(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 400 && status <= 599;
}

QString status_text(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    return u"%1 antwortete mit Status %2 %3"_s.arg(reply.url().toDisplayString()).arg(status).arg(reason).trimmed();
}

QString timeout_text(const Connection& connection)
{
    const auto ms = connection.timeout.count();
    return ms % 1000 == 0 ? u"Zeitüberschreitung nach %1 s"_s.arg(ms / 1000)
                          : u"Zeitüberschreitung nach %1 ms"_s.arg(ms);
}

// One request with its own manager, its own loop and its time-out timer.
class Transfer {
public:
    Transfer(const QUrl& url, const Connection& connection)
        : m_reply(m_manager.get(request_for(url, connection)))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(connection.timeout);
        QObject::connect(&m_timer, &QTimer::timeout, [this, connection] { fail(timeout_text(connection)); });
        QObject::connect(m_reply.get(), &QNetworkReply::finished, &m_loop, &QEventLoop::quit);
    }

    QNetworkReply& reply() { return *m_reply; }
    QTimer& timer() { return m_timer; }

    // Ends the transfer with this failure; the first one counts.
    void fail(const QString& text)
    {
        if (!m_failure)
            m_failure = std::make_exception_ptr(FetchError(text));
        m_reply->abort();
    }
    void fail(std::exception_ptr failure)
    {
        if (!m_failure)
            m_failure = std::move(failure);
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
        if (!m_reply->isFinished())
            m_loop.exec();
        m_timer.stop();
        rethrow();
        if (m_reply->error() != QNetworkReply::NoError)
            throw FetchError(m_reply->errorString());
        if (is_error_status(*m_reply))
            throw FetchError(status_text(*m_reply));
    }

private:
    QNetworkAccessManager m_manager;
    QEventLoop m_loop;
    QTimer m_timer;
    std::unique_ptr<QNetworkReply> m_reply;
    std::exception_ptr m_failure;
};

} // namespace

QByteArray fetch(const QUrl& url, const Connection& connection)
{
    Transfer transfer(url, connection);
    transfer.run();
    return transfer.reply().readAll();
}

void stream(const QUrl& url, const Connection& connection, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk)
{
    Transfer transfer(url, connection);
    QNetworkReply& reply = transfer.reply();
    bool started = false;
    // Runs inside Qt's event loop: nothing may be thrown from here.
    const auto deliver = [&] {
        try {
            if (!started) {
                if (reply.error() != QNetworkReply::NoError || is_error_status(reply))
                    return;
                started = true;
                on_start();
            }
            char buffer[MAX_CHUNK];
            while (reply.bytesAvailable() > 0) {
                const qint64 got = reply.read(buffer, MAX_CHUNK);
                if (got <= 0)
                    break;
                on_chunk(QByteArrayView(buffer, got));
            }
        } catch (...) {
            transfer.fail(std::current_exception());
        }
    };
    QObject::connect(&reply, &QNetworkReply::readyRead, [&] {
        transfer.timer().start(); // the time-out bounds each wait for more data
        if (reply.error() == QNetworkReply::NoError && is_error_status(reply)) {
            transfer.fail(status_text(reply));
            return;
        }
        deliver();
    });
    transfer.run();
    // A body without any bytes still makes a (then empty) file.
    deliver();
    transfer.rethrow();
}

} // namespace update
