#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <functional>

// Fixtures of the update tests: certificates made with the openssl command
// line, a small PE32+ image, signatures by osslsigncode and an HTTPS server
// on 127.0.0.1.
//
// The Windows build has neither tool, and under Wine its TLS cannot serve:
// there TestPki reads the certificates, keys and signed files that a Linux
// run of the same test wrote (with LORVU_UPDATE_EXPORT naming the folder,
// RSA throughout: Wine checks no EC signatures), found by their names, and
// TestHttpsServer serves plain HTTP behind tls_relay, a Linux program that
// holds the TLS side.

// The byte at `offset` of a body that TestHttpsServer makes up.
inline char pattern_byte(qint64 offset)
{
    return char(offset % 251);
}

// A PE32+ image with one section: what a signing tool needs, nothing more.
// The section size is a multiple of 0x200.
QByteArray minimal_pe(qsizetype section_size = 0x200);

// How a leaf is made beyond its subject and extensions.
struct LeafOptions {
    QString key = QString(); // "ec" (P-256), an openssl key such as "rsa:2048", or empty: the PKI's default
    QString digest = QStringLiteral("sha256"); // of the issuer's signature
    // Both set: valid from `not_before` to `not_after` instead of from now for two days.
    QDateTime not_before = QDateTime();
    QDateTime not_after = QDateTime();
};

class TestPki {
public:
    struct Identity {
        QString cert; // PEM file
        QString key;  // PEM file
    };

    TestPki();

    // Leaves made without a key of their own get RSA-2048 instead of P-256.
    void use_rsa_leaves() { m_default_key = QStringLiteral("rsa:2048"); }
    QString default_key() const { return m_default_key; }

    // A certification authority of its own (RSA), trusted by nobody unless told.
    Identity make_root(const QString& name);
    // A leaf issued by `issuer` with the given subject and extension lines.
    Identity make_leaf(const QString& name, const QString& subject, const QString& extensions, const Identity& issuer,
                       const LeafOptions& options = {});
    // The usual leaves, issued by root().
    Identity code_signing_leaf(const QString& name, const QString& subject);
    // A TLS server certificate for 127.0.0.1.
    Identity server_leaf(const QString& name, const Identity& issuer);
    // A time-stamping authority's certificate.
    Identity time_stamping_leaf(const QString& name, const Identity& issuer, const LeafOptions& options = {});

    const Identity& root() const { return m_root; }
    QSslCertificate root_certificate() const;
    // A TLS server certificate for 127.0.0.1 issued by root().
    const Identity& server() const { return m_server; }

    // Signs `pe` with osslsigncode; gives the signed bytes.
    QByteArray sign(const QByteArray& pe, const Identity& signer, const QString& hash = QStringLiteral("sha256"));

    QString folder() const { return m_dir.path(); }

private:
    void run(const QString& program, const QStringList& arguments);
    // Signs the request `csr` with the given validity, by `issuer` or by its own key.
    void issue(const QString& csr, const QString& ext, const QString& out, const Identity& issuer, bool self_signed,
               const LeafOptions& options);

    // With LORVU_UPDATE_EXPORT: keeps a copy of what was made, under the name
    // that the Windows build looks for.
    void record(const Identity& made, const Identity* issuer);

    QTemporaryDir m_dir;
    QString m_export = qEnvironmentVariable("LORVU_UPDATE_EXPORT");
    Identity m_root;
    Identity m_server;
    int m_count = 0;
    QString m_default_key = m_export.isEmpty() ? QStringLiteral("ec") : QStringLiteral("rsa:2048");
};

QSslCertificate load_certificate(const QString& pem_file);

// Serves fixed answers per path over TLS. Runs in the thread that made it.
class TestHttpsServer : public QTcpServer {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location;        // a redirect's target
        QByteArray headers;         // further header lines, each ending in CR LF
        qsizetype break_after = -1; // close after this many body bytes
        qsizetype hold_after = -1;  // send the rest only after release()
        // A body of this many bytes of pattern_byte(), made as it is sent
        // instead of `body`.
        qint64 made = -1;
        // With `made`: that body in pieces of `drip_bytes`, one each `drip_every`.
        std::chrono::milliseconds drip_every{0};
        qint64 drip_bytes = 1;
        // Header lines of `head_line` bytes each, this many bytes of them,
        // made as they are sent ahead of the usual lines; `head_line` 0
        // for all of them in one line.
        qint64 made_head = -1;
        qint64 head_line = 0;
        // Sent as it is instead of everything above.
        QByteArray raw;

        static Answer serve(int status, const QByteArray& body);
        static Answer redirect(const QByteArray& location);
        static Answer broken(const QByteArray& body, qsizetype after);
        static Answer held(const QByteArray& body, qsizetype after);
        static Answer made_up(int status, qint64 size);
        static Answer dripped(int status, qint64 size, std::chrono::milliseconds every, qint64 bytes = 1);
        static Answer flooded(qint64 head_size, qint64 line = 0);
        static Answer as_is(const QByteArray& bytes);
    };

    explicit TestHttpsServer(const TestPki::Identity& identity, quint16 port = 0);

    QUrl base() const;
    void answer(const QByteArray& path, const Answer& a) { m_answers.insert(path, a); }
    void release(); // sends what hold_after held back

    QList<QByteArray> requests;         // request lines, as received
    QList<QByteArray> requests_headers; // each request's whole head
    // What each TLS handshake agreed on by ALPN ("" for nothing); the server
    // offers "h2" first and "http/1.1", as web servers do.
    QList<QByteArray> negotiated;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void respond(QTcpSocket* socket, const QByteArray& request_line);
    // Writes `size` bytes of `pattern`, which repeats every `period` bytes
    // and holds 64 KiB more, then runs `done`.
    void send_made(QTcpSocket* socket, qint64 size, const QByteArray& pattern, qint64 period,
                   std::chrono::milliseconds drip_every, qint64 drip_bytes, std::function<void()> done);

    void serve(QTcpSocket* socket);

#ifdef LORVU_UPDATE_FIXTURES
    void start_relay(const TestPki::Identity& identity, quint16 port);
    QTcpServer m_control;
    QPointer<QTcpSocket> m_relay; // the relay ends when this closes
    quint16 m_relay_port = 0;
#else
    QSslCertificate m_cert;
    QSslKey m_key;
#endif
    QHash<QByteArray, Answer> m_answers;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

// Accepts connections and never answers, not even the TLS handshake.
class SilentServer : public QTcpServer {
    Q_OBJECT
public:
    explicit SilentServer(quint16 port = 0);
    QUrl base() const;
    int connections = 0;

protected:
    void incomingConnection(qintptr descriptor) override;
};

// A port on 127.0.0.1 that nobody listens on.
quint16 closed_port();

#ifdef Q_OS_WIN
// The test root among the user's trusted roots while this lives, as an
// installed root would be: the Windows signature check asks the system's
// store only.
class RootInStore {
public:
    explicit RootInStore(const QSslCertificate& root);
    ~RootInStore();
    RootInStore(const RootInStore&) = delete;
    RootInStore& operator=(const RootInStore&) = delete;
    bool added() const { return m_added != nullptr; }

private:
    const void* m_added = nullptr; // the store's certificate context
};
#endif
