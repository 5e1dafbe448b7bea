// The TLS side of the update tests' HTTPS server when they run under Wine,
// whose TLS cannot act as a server:
//
//   tls_relay CHAIN KEY CONTROL_PORT TARGET_PORT [PORT]
//
// listens on 127.0.0.1 (PORT, or any), sends the certificates in CHAIN with
// the key in KEY, and passes each connection's plain bytes on to a new
// connection to TARGET_PORT once the handshake is done. It names its port in
// a line on a connection to CONTROL_PORT, then in a line for each handshake
// what ALPN agreed on (it offers what offered_protocols() names), and ends
// when that connection closes, so it never outlives the test that started it.

#include "offered_protocols.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

namespace {

class Relay : public QTcpServer {
public:
    Relay(QList<QSslCertificate> chain, QSslKey key, quint16 target, QTcpSocket* control)
        : m_chain(std::move(chain))
        , m_key(std::move(key))
        , m_target(target)
        , m_control(control)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* tls = new QSslSocket(this);
        if (!tls->setSocketDescriptor(descriptor)) {
            delete tls;
            return;
        }
        tls->setLocalCertificateChain(m_chain);
        tls->setPrivateKey(m_key);
        tls->setPeerVerifyMode(QSslSocket::VerifyNone);
        QSslConfiguration configuration = tls->sslConfiguration();
        configuration.setAllowedNextProtocols(offered_protocols());
        tls->setSslConfiguration(configuration);
        auto* plain = new QTcpSocket(tls);
        // Bytes written while the plain side still connects wait in its buffer.
        connect(tls, &QSslSocket::encrypted, plain, [this, tls, plain] {
            m_control->write(tls->sslConfiguration().nextNegotiatedProtocol() + '\n');
            plain->connectToHost(QHostAddress::LocalHost, m_target);
        });
        connect(tls, &QSslSocket::readyRead, plain, [tls, plain] { plain->write(tls->readAll()); });
        connect(plain, &QTcpSocket::readyRead, tls, [tls, plain] { tls->write(plain->readAll()); });
        // readyRead has passed on all the server sent; the close follows it.
        connect(plain, &QTcpSocket::disconnected, tls, [tls] { tls->disconnectFromHost(); });
        connect(tls, &QSslSocket::disconnected, tls, [tls, plain] {
            plain->abort();
            tls->deleteLater();
        });
        tls->startServerEncryption();
    }

private:
    QList<QSslCertificate> m_chain;
    QSslKey m_key;
    quint16 m_target;
    QTcpSocket* m_control;
};

QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(read_file(args.at(1)), QSsl::Pem);
    const QByteArray pem = read_file(args.at(2));
    QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
    const auto control_port = args.at(3).toUShort();
    const auto target = args.at(4).toUShort();
    const quint16 port = args.size() > 5 ? args.at(5).toUShort() : 0;

    QTcpSocket control;
    control.connectToHost(QHostAddress::LocalHost, control_port);
    if (!control.waitForConnected(10000))
        return 3;
    Relay relay(chain, key, target, &control);
    const bool listening = !chain.isEmpty() && !key.isNull() && relay.listen(QHostAddress::LocalHost, port);
    // Port 0 tells the test that the relay cannot serve.
    control.write(QByteArray::number(listening ? relay.serverPort() : 0) + '\n');
    control.flush();
    if (!listening) {
        std::fprintf(stderr, "tls_relay: cannot serve with %s\n", qPrintable(args.at(1)));
        return 4;
    }
    QObject::connect(&control, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    QObject::connect(&control, &QTcpSocket::errorOccurred, &app, &QCoreApplication::quit);
    return app.exec();
}
