#include "time_stamp_authority.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>

using namespace Qt::Literals::StringLiterals;

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

TimeStampAuthority::TimeStampAuthority(const TestPki::Identity& authority)
    : m_authority(authority)
{
    write(m_dir.filePath(u"serial"_s), "01\n");
    write(m_dir.filePath(u"ts.cnf"_s), u"[tsa]\ndefault_tsa = test\n[test]\nserial = %1\ncrypto_device = builtin\n"
                                       u"signer_digest = sha256\ndefault_policy = 1.3.6.1.4.1.4146.2.3\n"
                                       u"digests = sha1, sha256, sha384, sha512\naccuracy = secs:1\n"
                                       u"ordering = yes\ntsa_name = yes\ness_cert_id_chain = no\n"
                                       u"ess_cert_id_alg = sha256\n"_s.arg(m_dir.filePath(u"serial"_s))
                                           .toUtf8());
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_received.remove(socket); });
        }
    });
    listen(QHostAddress::LocalHost);
}

QUrl TimeStampAuthority::address() const
{
    return QUrl(u"http://127.0.0.1:%1/"_s.arg(serverPort()));
}

void TimeStampAuthority::read(QTcpSocket* socket)
{
    QByteArray& received = m_received[socket];
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    qsizetype length = -1;
    for (const QByteArray& line : received.left(end).split('\n')) {
        if (line.trimmed().toLower().startsWith("content-length:"))
            length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    if (length < 0 || received.size() < end + 4 + length)
        return;
    const QByteArray answer = reply(received.mid(end + 4, length));
    received.clear();
    QByteArray head = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n";
    if (!answer.isEmpty()) {
        head = "HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: " +
               QByteArray::number(answer.size()) + "\r\n";
    }
    socket->write(head + "Connection: close\r\n\r\n" + answer);
    socket->disconnectFromHost();
}

QByteArray TimeStampAuthority::reply(const QByteArray& query)
{
    const QString in = m_dir.filePath(u"query-%1.der"_s.arg(++m_count));
    const QString out = m_dir.filePath(u"reply-%1.der"_s.arg(m_count));
    if (!write(in, query)) {
        failures << u"cannot keep query %1"_s.arg(m_count);
        return {};
    }
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(u"openssl"_s, {u"ts"_s, u"-reply"_s, u"-config"_s, m_dir.filePath(u"ts.cnf"_s), u"-queryfile"_s, in,
                                 u"-signer"_s, m_authority.cert, u"-inkey"_s, m_authority.key, u"-out"_s, out});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        openssl.kill();
        failures << u"openssl ts -reply: "_s + QString::fromUtf8(openssl.readAll());
        return {};
    }
    QFile reply(out);
    if (!reply.open(QIODevice::ReadOnly)) {
        failures << u"openssl ts -reply wrote nothing"_s;
        return {};
    }
    ++answered;
    return reply.readAll();
}
