// The program's own check of an installer's signature, for the release:
//
//   lorvu_check_signature FILE PUBLISHER [ROOTS.pem]
//
// Exit 0 and nothing printed when FILE's signature holds for PUBLISHER and
// chains to one of the PEM roots (without them: the system's); 1 and the
// reason when it does not; 2 when it cannot be asked.
#include "signature/code_signature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QTextStream>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 3 || arguments.size() > 4) {
        err << "usage: lorvu_check_signature FILE PUBLISHER [ROOTS.pem]\n";
        return 2;
    }
    const QString& path = arguments[1];
    std::optional<platform::Certificates> roots;
    if (arguments.size() == 4) {
        const QList<QSslCertificate> read = QSslCertificate::fromPath(arguments[3], QSsl::Pem);
        if (read.isEmpty()) {
            err << "no certificate in " << arguments[3] << '\n';
            return 2;
        }
        roots.emplace();
        for (const QSslCertificate& root : read)
            roots->append(root.toDer());
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err << "cannot open " << path << '\n';
        return 2;
    }
    const std::optional<QString> problem = signature::code_signature_problem(fd, path, roots, arguments[2]);
    ::close(fd);
    if (problem) {
        err << *problem << '\n';
        return 1;
    }
    return 0;
}
