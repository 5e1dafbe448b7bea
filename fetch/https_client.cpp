#include "fetch/https_client.h"

#include "fetch/fetch_protocol.h"
#include "platform/process.h"
#include "platform/system.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::Literals::StringLiterals;

namespace fetch {
namespace {

// The helper keeps its own time-outs; this much more is allowed for its
// start before the program stops waiting for it.
constexpr std::chrono::milliseconds START_ALLOWANCE{5'000};

// How often the program looks at the helper's memory while it waits. The
// system's limit holds it where the system keeps one; the look ends it at
// seven eighths of its ceiling, with the reason, and bounds it where the
// system keeps none (Wine ignores a job's memory limit).
constexpr std::chrono::milliseconds MEMORY_LOOK_EVERY{10};

QString g_helper_for_tests;

// Beside the program's libraries when installed, in the build tree when run
// there; never from a search path.
QString helper_path()
{
    if (!g_helper_for_tests.isEmpty())
        return g_helper_for_tests;
    const QString path =
        platform::program_file(QStringLiteral(LORVU_FETCH_FROM_BIN), u"fetch/"_s + QStringLiteral(LORVU_FETCH_NAME));
    if (!QFileInfo(path).isFile())
        throw FetchError(u"Das Abrufprogramm wurde nicht gefunden: %1"_s.arg(QDir::toNativeSeparators(path)));
    return path;
}

// One run of the helper, ended when this ends.
class Helper {
public:
    Helper(const char* mode, const QUrl& url, const Connection& connection, qsizetype max_size)
        : m_memory_text(protocol::memory_text(url, connection.memory_ceiling))
        , m_memory_watch(connection.memory_ceiling / 8 * 7)
    {
        const QString path = helper_path();
        m_process.setProgram(path);
        m_process.setArguments(
            {QLatin1StringView(mode), url.toString(QUrl::FullyEncoded), QString::number(connection.timeout.count()),
             QString::number(max_size), QString::number(connection.memory_ceiling),
             QLatin1StringView(connection.trusted_roots ? protocol::GIVEN_ROOTS : protocol::SYSTEM_ROOTS)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        platform::start_bound_child(m_process, connection.memory_ceiling);
        if (!m_process.waitForStarted(int(START_ALLOWANCE.count())))
            throw FetchError(
                u"%1 konnte nicht gestartet werden: %2"_s.arg(QDir::toNativeSeparators(path), m_process.errorString()));
        if (connection.trusted_roots) {
            // The helper reads them as PEM.
            QByteArray pem;
            for (const QByteArray& der : *connection.trusted_roots) {
                const QByteArray base64 = der.toBase64();
                pem += "-----BEGIN CERTIFICATE-----\n";
                for (qsizetype at = 0; at < base64.size(); at += 64)
                    pem += base64.mid(at, 64) + '\n';
                pem += "-----END CERTIFICATE-----\n";
            }
            m_process.write(pem);
        }
        m_process.closeWriteChannel();
    }

    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The next record, waiting until `deadline` at most.
    protocol::Record next(const QDeadlineTimer& deadline, std::chrono::milliseconds timeout)
    {
        for (;;) {
            look_at_memory();
            m_reader.append(m_process.readAllStandardOutput());
            if (std::optional<protocol::Record> record = m_reader.next())
                return *std::move(record);
            if (m_process.state() == QProcess::NotRunning)
                throw FetchError(ended_text());
            const qint64 wait = std::min<qint64>(deadline.remainingTime(), MEMORY_LOOK_EVERY.count());
            if (!m_process.waitForReadyRead(int(std::max<qint64>(wait, 0))) &&
                m_process.state() != QProcess::NotRunning && deadline.hasExpired())
                throw FetchError(protocol::timeout_text(timeout));
        }
    }

private:
    void look_at_memory()
    {
        if (!m_next_look.hasExpired())
            return;
        m_next_look.setRemainingTime(MEMORY_LOOK_EVERY);
        if (platform::memory_in_use(m_process.processId()) > m_memory_watch) {
            m_process.kill();
            m_process.waitForFinished();
            throw FetchError(m_memory_text);
        }
    }

    QString ended_text() const
    {
        if (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == protocol::OUT_OF_MEMORY_STATUS)
            return m_memory_text;
        if (m_process.exitStatus() == QProcess::CrashExit)
            return u"Der Abruf brach ab: %1"_s.arg(m_process.errorString());
        return u"Der Abruf endete ohne Antwort (Status %1)."_s.arg(m_process.exitCode());
    }

    QString m_memory_text;
    qint64 m_memory_watch;
    QDeadlineTimer m_next_look{0};
    QProcess m_process;
    protocol::Reader m_reader;
};

QDeadlineTimer deadline_for(std::chrono::milliseconds timeout)
{
    return QDeadlineTimer(timeout + START_ALLOWANCE);
}

} // namespace

void testing::set_helper(const QString& path)
{
    g_helper_for_tests = path;
}

QByteArray fetch(const QUrl& url, const Connection& connection, qsizetype max_size)
{
    Helper helper(protocol::FETCH, url, connection, max_size);
    const QDeadlineTimer deadline = deadline_for(connection.timeout);
    QByteArray body;
    for (;;) {
        protocol::Record record = helper.next(deadline, connection.timeout);
        switch (record.tag) {
        case protocol::Tag::Data:
            body += record.payload;
            if (body.size() > max_size)
                throw FetchError(protocol::too_long_text(url, max_size));
            break;
        case protocol::Tag::End:
            return body;
        case protocol::Tag::Failure:
            throw FetchError(QString::fromUtf8(record.payload));
        case protocol::Tag::Start:
            break;
        }
    }
}

void stream(const QUrl& url, const Connection& connection, qint64 max_size, const std::function<void()>& on_start,
            const std::function<void(QByteArrayView)>& on_chunk)
{
    Helper helper(protocol::STREAM, url, connection, max_size);
    bool started = false;
    qint64 received = 0;
    for (;;) {
        // The time-out bounds each wait for more data.
        protocol::Record record = helper.next(deadline_for(connection.timeout), connection.timeout);
        switch (record.tag) {
        case protocol::Tag::Start:
            if (!started) {
                started = true;
                on_start();
            }
            break;
        case protocol::Tag::Data:
            if (!started)
                throw FetchError(protocol::unreadable_text());
            received += record.payload.size();
            if (received > max_size)
                throw FetchError(protocol::too_long_text(url, max_size));
            for (qsizetype at = 0; at < record.payload.size(); at += MAX_CHUNK)
                on_chunk(QByteArrayView(record.payload).sliced(at, std::min(MAX_CHUNK, record.payload.size() - at)));
            break;
        case protocol::Tag::End:
            if (!started)
                throw FetchError(protocol::unreadable_text());
            return;
        case protocol::Tag::Failure:
            throw FetchError(QString::fromUtf8(record.payload));
        }
    }
}

} // namespace fetch
