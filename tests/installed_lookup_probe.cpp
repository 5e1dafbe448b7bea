// Asks for the fetch helper and, off Windows, the signature module, as the
// program does, and prints what came of each on a line of its own; the
// update test runs copies of it in installed trees.

#include "fetch/https_client.h"
#include "signature/code_signature.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

using namespace std::chrono_literals;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QString fetched = QStringLiteral("fetched");
    try {
        fetch::fetch(QUrl(QStringLiteral("https://127.0.0.1:9/")), fetch::Connection{platform::Certificates{}, 1s}, 16);
    } catch (const fetch::FetchError& e) {
        fetched = e.text();
    }
    std::printf("%s\n", fetched.toUtf8().constData());
#ifndef Q_OS_WIN
    QFile self(QCoreApplication::applicationFilePath());
    if (!self.open(QIODevice::ReadOnly))
        return 2;
    const std::optional<QString> problem = signature::code_signature_problem(
        self.handle(), self.fileName(), std::nullopt, QStringLiteral("Lorvu Software"));
    std::printf("%s\n", problem.value_or(QStringLiteral("verified")).toUtf8().constData());
#endif
    return 0;
}
