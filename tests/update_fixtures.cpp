#include "update_fixtures.h"

#include "offered_protocols.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <stdexcept>

#ifdef Q_OS_WIN
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// What the server makes up is written in pieces of this size.
constexpr qint64 PIECE = 64 * 1024;

void put16(QByteArray& b, qsizetype at, quint16 v)
{
    qToLittleEndian(v, b.data() + at);
}

void put32(QByteArray& b, qsizetype at, quint32 v)
{
    qToLittleEndian(v, b.data() + at);
}

void put64(QByteArray& b, qsizetype at, quint64 v)
{
    qToLittleEndian(v, b.data() + at);
}

QByteArray read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

#ifndef LORVU_UPDATE_FIXTURES
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}
#endif

// The name a certificate is exported under: its file's name without the
// running number that keeps the files of one run apart.
QString fixture_name(const QString& cert_file)
{
    const QString base = QFileInfo(cert_file).completeBaseName();
    const qsizetype dash = base.indexOf(u'-');
    bool numbered = false;
    if (dash > 0)
        base.left(dash).toInt(&numbered);
    return numbered ? base.mid(dash + 1) : base;
}

QString signed_name(const QByteArray& pe, const TestPki::Identity& signer, const QString& hash)
{
    const QByteArray digest = QCryptographicHash::hash(pe, QCryptographicHash::Sha256).toHex().left(16);
    return u"signed-%1-%2-%3.exe"_s.arg(fixture_name(signer.cert), hash, QString::fromLatin1(digest));
}

#ifdef LORVU_UPDATE_FIXTURES
QString fixture(const QString& file)
{
    const QString path = QStringLiteral(LORVU_UPDATE_FIXTURES) + u'/' + file;
    if (!QFile::exists(path))
        throw std::runtime_error("no fixture " + path.toStdString() +
                                 " (scripts/windows.sh makes them with the Linux build)");
    return path;
}

TestPki::Identity recorded(const QString& name)
{
    const QString file = QString(name).replace(u' ', u'_');
    return {fixture(file + u".pem"_s), fixture(file + u".key"_s)};
}

// What a program on this machine's side is told: Wine shows / as Z:.
QString unix_path(const QString& path)
{
    const QString p = QDir::fromNativeSeparators(path);
    return p.startsWith(u"Z:"_s, Qt::CaseInsensitive) ? p.mid(2) : p;
}
#endif

} // namespace

QByteArray minimal_pe(qsizetype section_size)
{
    constexpr int header_size = 0x200;
    QByteArray pe(header_size + section_size, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    put32(pe, 0x3c, 0x40); // e_lfanew
    const int nt = 0x40;
    pe.replace(nt, 4, QByteArray("PE\0\0", 4));
    const int coff = nt + 4;
    put16(pe, coff + 0, 0x8664); // x86-64
    put16(pe, coff + 2, 1);      // one section
    put16(pe, coff + 16, 240);   // size of the PE32+ optional header
    put16(pe, coff + 18, 0x22);  // executable, large-address aware
    const int opt = coff + 20;
    put16(pe, opt + 0, 0x20b); // PE32+
    put32(pe, opt + 4, quint32(section_size));
    put32(pe, opt + 16, 0x1000); // entry point
    put32(pe, opt + 20, 0x1000); // base of code
    put64(pe, opt + 24, 0x140000000ULL);
    put32(pe, opt + 32, 0x1000);                                                     // section alignment
    put32(pe, opt + 36, 0x200);                                                      // file alignment
    put16(pe, opt + 40, 6);                                                          // operating system version
    put16(pe, opt + 48, 6);                                                          // subsystem version
    put32(pe, opt + 56, quint32((0x1000 + section_size + 0xfff) / 0x1000 * 0x1000)); // size of image
    put32(pe, opt + 60, header_size);
    put16(pe, opt + 68, 3); // console
    put16(pe, opt + 70, 0x8160);
    put64(pe, opt + 72, 0x100000);
    put64(pe, opt + 80, 0x1000);
    put64(pe, opt + 88, 0x100000);
    put64(pe, opt + 96, 0x1000);
    put32(pe, opt + 108, 16); // number of data directories
    const int section = opt + 240;
    pe.replace(section, 5, QByteArray(".text"));
    put32(pe, section + 8, 0x10);                   // virtual size
    put32(pe, section + 12, 0x1000);                // virtual address
    put32(pe, section + 16, quint32(section_size)); // size of raw data
    put32(pe, section + 20, header_size);           // pointer to raw data
    put32(pe, section + 36, 0x60000020);            // code, execute, read
    pe[header_size] = char(0xc3);                   // ret
    pe.replace(header_size + 1, 10, QByteArray("Lorvu Test"));
    return pe;
}

TestPki::TestPki()
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder");
    m_root = make_root(u"Lorvu Test Root"_s);
    m_server = server_leaf(u"server"_s, m_root);
}

TestPki::Identity TestPki::code_signing_leaf(const QString& name, const QString& subject)
{
    return make_leaf(name, subject,
                     u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     u"extendedKeyUsage=codeSigning\n"_s,
                     m_root);
}

TestPki::Identity TestPki::server_leaf(const QString& name, const Identity& issuer)
{
    return make_leaf(name, u"/CN=127.0.0.1"_s,
                     u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     u"extendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n"_s,
                     issuer);
}

TestPki::Identity TestPki::time_stamping_leaf(const QString& name, const Identity& issuer, const LeafOptions& options)
{
    return make_leaf(name, u"/CN=Lorvu Test Time Stamps"_s,
                     u"basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     u"extendedKeyUsage=critical,timeStamping\n"_s,
                     issuer, options);
}

QSslCertificate TestPki::root_certificate() const
{
    return load_certificate(m_root.cert);
}

#ifdef LORVU_UPDATE_FIXTURES
TestPki::Identity TestPki::make_root(const QString& name)
{
    return recorded(name);
}

TestPki::Identity TestPki::make_leaf(const QString& name, const QString&, const QString&, const Identity&,
                                     const LeafOptions&)
{
    return recorded(name);
}

QByteArray TestPki::sign(const QByteArray& pe, const Identity& signer, const QString& hash)
{
    return read_file(fixture(signed_name(pe, signer, hash)));
}
#else
void TestPki::run(const QString& program, const QStringList& arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        throw std::runtime_error(program.toStdString() + " is not installed");
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(path, arguments);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " failed: " + p.readAll().toStdString());
}

TestPki::Identity TestPki::make_root(const QString& name)
{
    const QString base = m_dir.filePath(u"%1-%2"_s.arg(++m_count).arg(name).replace(u' ', u'_'));
    Identity id{base + u".pem"_s, base + u".key"_s};
    const QString csr = base + u".csr"_s;
    const QString ext = base + u".ext"_s;
    write_file(ext, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    run(u"openssl"_s, {u"req"_s, u"-new"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s, id.key, u"-out"_s,
                       csr, u"-subj"_s, u"/CN="_s + name});
    // Valid for a year back, so that timestamps of the past chain to it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    issue(csr, ext, id.cert, id, true, {.not_before = now.addDays(-365), .not_after = now.addDays(3)});
    record(id, nullptr);
    return id;
}

TestPki::Identity TestPki::make_leaf(const QString& name, const QString& subject, const QString& extensions,
                                     const Identity& issuer, const LeafOptions& options)
{
    const QString base = m_dir.filePath(u"%1-%2"_s.arg(++m_count).arg(name).replace(u' ', u'_'));
    Identity id{base + u".pem"_s, base + u".key"_s};
    const QString csr = base + u".csr"_s;
    const QString ext = base + u".ext"_s;
    write_file(ext, extensions.toUtf8());
    const QString kind = options.key.isEmpty() ? m_default_key : options.key;
    const QStringList key = kind == u"ec"_s
                                ? QStringList{u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s}
                                : QStringList{u"-newkey"_s, kind};
    run(u"openssl"_s,
        QStringList{u"req"_s, u"-new"_s} + key +
            QStringList{u"-nodes"_s, u"-keyout"_s, id.key, u"-out"_s, csr, u"-subj"_s, subject, u"-utf8"_s});
    if (options.not_before.isValid()) {
        issue(csr, ext, id.cert, issuer, false, options);
        record(id, &issuer);
        return id;
    }
    run(u"openssl"_s, {u"x509"_s, u"-req"_s, u"-in"_s, csr, u"-CA"_s, issuer.cert, u"-CAkey"_s, issuer.key,
                       u"-set_serial"_s, QString::number(1000 + m_count), u"-days"_s, u"2"_s, u"-"_s + options.digest,
                       u"-extfile"_s, ext, u"-out"_s, id.cert});
    record(id, &issuer);
    return id;
}

void TestPki::issue(const QString& csr, const QString& ext, const QString& out, const Identity& issuer,
                    bool self_signed, const LeafOptions& options)
{
    // Only the ca command sets a validity that starts in the past.
    const QString ca = out + u".ca"_s;
    QDir().mkpath(ca);
    write_file(ca + u"/index.txt"_s, {});
    write_file(ca + u"/ca.cnf"_s, u"[ca]\ndefault_ca = test\n[test]\ndatabase = %1/index.txt\nnew_certs_dir = %1\n"
                                  u"serial = %1/serial\npolicy = any\nunique_subject = no\n[any]\n"
                                  u"commonName = optional\n"_s.arg(ca)
                                      .toUtf8());
    const auto time = [](const QDateTime& t) { return t.toUTC().toString(u"yyyyMMddHHmmss'Z'"_s); };
    QStringList arguments{u"ca"_s,           u"-batch"_s,
                          u"-config"_s,      ca + u"/ca.cnf"_s,
                          u"-keyfile"_s,     issuer.key,
                          u"-in"_s,          csr,
                          u"-out"_s,         out,
                          u"-startdate"_s,   time(options.not_before),
                          u"-enddate"_s,     time(options.not_after),
                          u"-extfile"_s,     ext,
                          u"-notext"_s,      u"-md"_s,
                          options.digest,    u"-preserveDN"_s,
                          u"-rand_serial"_s, u"-utf8"_s};
    arguments += self_signed ? QStringList{u"-selfsign"_s} : QStringList{u"-cert"_s, issuer.cert};
    run(u"openssl"_s, arguments);
}

QByteArray TestPki::sign(const QByteArray& pe, const Identity& signer, const QString& hash)
{
    const QString in = m_dir.filePath(u"unsigned-%1.exe"_s.arg(++m_count));
    const QString out = m_dir.filePath(u"signed-%1.exe"_s.arg(m_count));
    write_file(in, pe);
    run(u"osslsigncode"_s,
        {u"sign"_s, u"-certs"_s, signer.cert, u"-key"_s, signer.key, u"-h"_s, hash, u"-in"_s, in, u"-out"_s, out});
    const QByteArray signed_pe = read_file(out);
    if (!m_export.isEmpty())
        write_file(QDir(m_export).filePath(signed_name(pe, signer, hash)), signed_pe);
    return signed_pe;
}

void TestPki::record(const Identity& made, const Identity* issuer)
{
    if (m_export.isEmpty())
        return;
    QDir().mkpath(m_export);
    // A leaf with its issuer after it: the chain that the relay sends, so
    // that the client finds the root among its own trusted roots.
    const QString name = QDir(m_export).filePath(fixture_name(made.cert));
    write_file(name + u".pem"_s, read_file(made.cert) + (issuer ? read_file(issuer->cert) : QByteArray()));
    write_file(name + u".key"_s, read_file(made.key));
}
#endif

QSslCertificate load_certificate(const QString& pem_file)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(read_file(pem_file), QSsl::Pem);
    if (certs.isEmpty())
        throw std::runtime_error("no certificate in " + pem_file.toStdString());
    return certs.first();
}

#ifdef LORVU_UPDATE_FIXTURES
TestHttpsServer::TestHttpsServer(const TestPki::Identity& identity, quint16 port)
{
    if (!listen(QHostAddress::LocalHost))
        throw std::runtime_error("test server cannot start");
    start_relay(identity, port);
}

void TestHttpsServer::start_relay(const TestPki::Identity& identity, quint16 port)
{
    // Wine starts a Linux program but can neither wait for it nor read its
    // output: the relay names its port over a connection of its own and
    // ends when that connection closes.
    if (!m_control.listen(QHostAddress::LocalHost))
        throw std::runtime_error("test server cannot start");
    const QStringList arguments{unix_path(identity.cert), unix_path(identity.key),
                                QString::number(m_control.serverPort()), QString::number(serverPort()),
                                QString::number(port)};
    if (!QProcess::startDetached(QStringLiteral(LORVU_TLS_RELAY), arguments))
        throw std::runtime_error("cannot start " LORVU_TLS_RELAY);
    if (!m_control.waitForNewConnection(20000))
        throw std::runtime_error("tls_relay did not report");
    m_relay = m_control.nextPendingConnection();
    while (!m_relay->canReadLine()) {
        if (!m_relay->waitForReadyRead(20000))
            throw std::runtime_error("tls_relay did not name its port");
    }
    m_relay_port = m_relay->readLine().trimmed().toUShort();
    if (m_relay_port == 0)
        throw std::runtime_error("tls_relay cannot listen");
    // Then a line for each handshake: what ALPN agreed on.
    connect(m_relay, &QTcpSocket::readyRead, this, [this] {
        while (m_relay->canReadLine())
            negotiated.append(m_relay->readLine().chopped(1));
    });
}

QUrl TestHttpsServer::base() const
{
    return QUrl(u"https://127.0.0.1:%1"_s.arg(m_relay_port));
}
#else
TestHttpsServer::TestHttpsServer(const TestPki::Identity& identity, quint16 port)
    : m_cert(load_certificate(identity.cert))
    , m_key(read_file(identity.key), QSsl::Ec, QSsl::Pem)
{
    if (m_key.isNull())
        m_key = QSslKey(read_file(identity.key), QSsl::Rsa, QSsl::Pem);
    if (m_key.isNull() || !listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("test server cannot start");
}

QUrl TestHttpsServer::base() const
{
    return QUrl(u"https://127.0.0.1:%1"_s.arg(serverPort()));
}
#endif

TestHttpsServer::Answer TestHttpsServer::Answer::serve(int status, const QByteArray& body)
{
    Answer a;
    a.status = status;
    a.body = body;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::redirect(const QByteArray& location)
{
    Answer a = serve(302, {});
    a.location = location;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::broken(const QByteArray& body, qsizetype after)
{
    Answer a = serve(200, body);
    a.break_after = after;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::held(const QByteArray& body, qsizetype after)
{
    Answer a = serve(200, body);
    a.hold_after = after;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::made_up(int status, qint64 size)
{
    Answer a = serve(status, {});
    a.made = size;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::dripped(int status, qint64 size, std::chrono::milliseconds every,
                                                         qint64 bytes)
{
    Answer a = made_up(status, size);
    a.drip_every = every;
    a.drip_bytes = bytes;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::as_is(const QByteArray& bytes)
{
    Answer a;
    a.raw = bytes;
    return a;
}

TestHttpsServer::Answer TestHttpsServer::Answer::flooded(qint64 head_size, qint64 line)
{
    Answer a = serve(200, "1.4");
    a.made_head = head_size;
    a.head_line = line;
    return a;
}

void TestHttpsServer::incomingConnection(qintptr descriptor)
{
#ifdef LORVU_UPDATE_FIXTURES
    auto* socket = new QTcpSocket(this); // the relay has ended TLS
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    serve(socket);
#else
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_cert);
    socket->setPrivateKey(m_key);
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    QSslConfiguration tls = socket->sslConfiguration();
    tls.setAllowedNextProtocols(offered_protocols());
    socket->setSslConfiguration(tls);
    connect(socket, &QSslSocket::sslErrors, socket, [socket](const QList<QSslError>&) { socket->abort(); });
    connect(socket, &QSslSocket::encrypted, this,
            [this, socket] { negotiated.append(socket->sslConfiguration().nextNegotiatedProtocol()); });
    serve(socket);
    socket->startServerEncryption();
#endif
}

void TestHttpsServer::serve(QTcpSocket* socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
        requests_headers.append(buffer->left(end));
        buffer->clear();
        requests.append(line);
        respond(socket, line);
    });
}

void TestHttpsServer::respond(QTcpSocket* socket, const QByteArray& request_line)
{
    const QList<QByteArray> parts = request_line.split(' ');
    const QByteArray path = parts.size() >= 2 ? parts[1] : QByteArray();
    Answer a = m_answers.value(path, Answer::serve(404, "not here"));
    if (!a.raw.isEmpty()) {
        socket->write(a.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " Test\r\n";
    if (!a.location.isEmpty())
        head += "Location: " + a.location + "\r\n";
    head += a.headers;
    const qint64 length = a.made >= 0 ? a.made : a.body.size();
    head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
    if (a.made_head >= 0) {
        socket->write(head.left(head.indexOf('\n') + 1));
        const qint64 line = a.head_line > 0 ? a.head_line : 1;
        QByteArray lines;
        while (lines.size() < PIECE + line)
            lines += a.head_line > 0 ? "X-Flood: " + QByteArray(line - 11, 'a') + "\r\n" : QByteArray("a");
        if (a.head_line <= 0)
            socket->write("X-Flood: ");
        send_made(socket, a.made_head, lines, line, {}, 0, [socket, rest = head.mid(head.indexOf('\n') + 1) + a.body] {
            socket->write("\r\n" + rest);
            socket->disconnectFromHost();
        });
        return;
    }
    if (a.made >= 0) {
        socket->write(head);
        static const QByteArray pattern = [] {
            QByteArray bytes(PIECE + 251, Qt::Uninitialized);
            for (qint64 i = 0; i < bytes.size(); ++i)
                bytes[i] = pattern_byte(i);
            return bytes;
        }();
        send_made(socket, a.made, pattern, 251, a.drip_every, a.drip_bytes, [socket] { socket->disconnectFromHost(); });
        return;
    }
    if (a.break_after >= 0) {
        socket->write(head + a.body.left(a.break_after));
        socket->disconnectFromHost();
        return;
    }
    if (a.hold_after >= 0) {
        socket->write(head + a.body.left(a.hold_after));
        m_held.append({socket, a.body.mid(a.hold_after)});
        return;
    }
    socket->write(head + a.body);
    socket->disconnectFromHost();
}

// Made as it goes, so that a body of any size costs no memory here: more is
// written only as the peer takes it, or one piece per tick when dripped.
void TestHttpsServer::send_made(QTcpSocket* socket, qint64 size, const QByteArray& pattern, qint64 period,
                                std::chrono::milliseconds drip_every, qint64 drip_bytes, std::function<void()> done)
{
    auto sent = std::make_shared<qint64>(0);
    const auto send = [socket, sent, size, pattern, period, done](qint64 most) {
        const qint64 n = std::min(most, size - *sent);
        if (n > 0) {
            socket->write(pattern.constData() + *sent % period, n);
            *sent += n;
        }
        if (*sent >= size && n >= 0 && socket->state() == QAbstractSocket::ConnectedState) {
            *sent = size + 1; // once
            done();
        }
    };
    if (drip_every.count() > 0) {
        auto* tick = new QTimer(socket);
        connect(tick, &QTimer::timeout, socket, [send, drip_bytes] { send(drip_bytes); });
        tick->start(drip_every);
        return;
    }
    // A TLS socket moves what it is given to its encrypted buffer at once.
    const auto pending = [socket] {
        const auto* tls = qobject_cast<QSslSocket*>(socket);
        return socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
    };
    const auto more = [socket, send, sent, size, pending] {
        while (*sent < size && socket->state() == QAbstractSocket::ConnectedState && pending() < 4 * PIECE)
            send(PIECE);
        if (*sent == size)
            send(0);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    if (auto* tls = qobject_cast<QSslSocket*>(socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
}

void TestHttpsServer::release()
{
    for (const auto& [socket, rest] : std::as_const(m_held)) {
        if (socket) {
            socket->write(rest);
            socket->disconnectFromHost();
        }
    }
    m_held.clear();
}

SilentServer::SilentServer(quint16 port)
{
    if (!listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("silent server cannot start");
}

QUrl SilentServer::base() const
{
    return QUrl(u"https://127.0.0.1:%1"_s.arg(serverPort()));
}

void SilentServer::incomingConnection(qintptr descriptor)
{
    ++connections;
    auto* socket = new QTcpSocket(this); // held open, never read, never answered
    socket->setSocketDescriptor(descriptor);
}

quint16 closed_port()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

#ifdef Q_OS_WIN
RootInStore::RootInStore(const QSslCertificate& root)
{
    const QByteArray der = root.toDer();
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return;
    PCCERT_CONTEXT added = nullptr;
    if (CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
                                         DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &added))
        m_added = added;
    CertCloseStore(store, 0);
}

RootInStore::~RootInStore()
{
    if (m_added)
        CertDeleteCertificateFromStore(static_cast<PCCERT_CONTEXT>(m_added)); // frees the context too
}
#endif
