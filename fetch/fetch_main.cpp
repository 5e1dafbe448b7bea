// The fetch helper: one HTTPS GET for the program, which starts it and reads
// its answer as records (fetch_protocol.h). A process of its own, so that the
// TLS backend's memory goes with it when it ends, instead of staying in the
// program for the rest of its run.
//
//   lorvu-fetch fetch|stream <address> <time-out in ms> <longest body> <memory ceiling> system-roots|given-roots

#include "fetch/fetch_protocol.h"
#include "fetch/https_transfer.h"
#include "language/translation.h"
#include "platform/error.h"
#include "platform/process.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

using namespace Qt::Literals::StringLiterals;
using namespace fetch;

namespace {

void send(protocol::Tag tag, QByteArrayView payload = {})
{
    const QByteArray record = protocol::encode(tag, payload);
    // Nobody left to read it: the program has ended or given up.
    if (std::fwrite(record.constData(), 1, size_t(record.size()), stdout) != size_t(record.size()) ||
        std::fflush(stdout) != 0)
        std::_Exit(3);
}

// Said when memory runs out, made while there is some: the program holds the
// helper to a ceiling, and a server that fills it must not read as a crash.
QByteArray out_of_memory_record;
QtMessageHandler previous_handler = nullptr;

[[noreturn]] void end_out_of_memory()
{
    std::fwrite(out_of_memory_record.constData(), 1, size_t(out_of_memory_record.size()), stdout);
    std::fflush(stdout);
    std::_Exit(protocol::OUT_OF_MEMORY_STATUS);
}

// Qt's own code, built without exceptions, ends on a failed allocation with
// a fatal message or by terminating with the exception in flight.
[[noreturn]] void on_terminate()
{
    if (const std::exception_ptr failure = std::current_exception()) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::bad_alloc&) {
            end_out_of_memory();
        } catch (...) {
        }
    }
    std::abort();
}

void on_message(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.startsWith(u"Out of memory"_s))
        end_out_of_memory();
    if (previous_handler)
        previous_handler(type, context, message);
}

QByteArray read_standard_input()
{
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        throw FetchError(u"Die Stammzertifikate konnten nicht gelesen werden."_s);
    return input.readAll();
}

int run(const QStringList& arguments)
{
    bool timeout_ok = false;
    bool size_ok = false;
    bool ceiling_ok = false;
    const QString mode = arguments.value(1);
    const QUrl url(arguments.value(2), QUrl::StrictMode);
    const qint64 timeout = arguments.value(3).toLongLong(&timeout_ok);
    const qsizetype max_size = arguments.value(4).toLongLong(&size_ok);
    const qint64 memory_ceiling = arguments.value(5).toLongLong(&ceiling_ok);
    const QString roots = arguments.value(6);
    if (arguments.size() != 7 ||
        (mode != QLatin1StringView(protocol::FETCH) && mode != QLatin1StringView(protocol::STREAM)) || !url.isValid() ||
        !timeout_ok || timeout <= 0 || !size_ok || max_size < 0 || !ceiling_ok || memory_ceiling <= 0 ||
        (roots != QLatin1StringView(protocol::SYSTEM_ROOTS) && roots != QLatin1StringView(protocol::GIVEN_ROOTS))) {
        std::fputs("usage: lorvu-fetch fetch|stream <address> <time-out in ms> <longest body> <memory ceiling> "
                   "system-roots|given-roots\n",
                   stderr);
        return 2;
    }
    out_of_memory_record =
        protocol::encode(protocol::Tag::Failure, protocol::memory_text(url, memory_ceiling).toUtf8());
    try {
        Connection connection{std::nullopt, std::chrono::milliseconds(timeout)};
        if (roots == QLatin1StringView(protocol::GIVEN_ROOTS)) {
            connection.trusted_roots.emplace();
            for (const QSslCertificate& root : QSslCertificate::fromData(read_standard_input(), QSsl::Pem))
                connection.trusted_roots->append(root.toDer());
        }
        if (mode == QLatin1StringView(protocol::FETCH)) {
            send(protocol::Tag::Data, direct::fetch(url, connection, max_size));
        } else {
            direct::stream(
                url, connection, max_size, [] { send(protocol::Tag::Start); },
                [](QByteArrayView chunk) { send(protocol::Tag::Data, chunk); });
        }
        send(protocol::Tag::End);
        return 0;
    } catch (const std::bad_alloc&) {
        end_out_of_memory();
    } catch (const platform::Error& e) {
        send(protocol::Tag::Failure, e.text().toUtf8());
    } catch (const std::exception& e) {
        send(protocol::Tag::Failure, e.what());
    }
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    platform::use_binary_standard_streams();
    std::set_terminate(on_terminate);
    previous_handler = qInstallMessageHandler(on_message);
    QCoreApplication app(argc, argv);
    language::use_german(app);
    return run(QCoreApplication::arguments());
}
