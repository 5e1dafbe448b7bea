#include "platform/code_signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

using Entry = std::optional<QString> (*)(NativeFile, const QString&, const std::optional<Certificates>&,
                                         const QString&);

struct Module {
    Entry entry = nullptr;
    QString error;
};

// Beside the program's libraries when installed, in the build tree beside
// the folder of the program otherwise; never from a search path.
Module load_module()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QStringList candidates{bin.filePath(QStringLiteral(LORVU_CODE_SIGNATURE_MODULE_FROM_BIN)),
                                 bin.filePath(u"../platform/liblorvu_code_signature.so"_s)};
    Module module;
    for (const QString& candidate : candidates) {
        const QString path = QDir::cleanPath(candidate);
        if (!QFileInfo::exists(path))
            continue;
        QLibrary library(path);
        module.entry = reinterpret_cast<Entry>(library.resolve("lorvu_code_signature_problem"));
        if (module.entry)
            return module;
        module.error = library.errorString();
    }
    if (module.error.isEmpty())
        module.error = u"Modul nicht gefunden: %1"_s.arg(QDir::cleanPath(candidates.first()));
    return module;
}

} // namespace

std::optional<QString> code_signature_problem(NativeFile file, const QString& path,
                                              const std::optional<Certificates>& trusted_roots,
                                              const QString& expected_publisher)
{
    static const Module module = load_module();
    if (!module.entry)
        return u"Die Signaturprüfung ist nicht verfügbar (%1)."_s.arg(module.error);
    return module.entry(file, path, trusted_roots, expected_publisher);
}

} // namespace platform
