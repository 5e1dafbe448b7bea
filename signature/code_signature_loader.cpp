#include "platform/system.h"
#include "signature/code_signature.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

using namespace Qt::Literals::StringLiterals;

namespace signature {

using platform::Certificates;
using platform::NativeFile;
namespace {

using Entry = bool (*)(NativeFile, const QString&, const std::optional<Certificates>&, const QString&, QString*);

struct Module {
    Entry entry = nullptr;
    QString error;
};

// Beside the program's libraries when installed, in the build tree when run
// there; never from a search path.
Module load_module()
{
    const QString path = platform::program_file(QStringLiteral(LORVU_CODE_SIGNATURE_MODULE_FROM_BIN),
                                                u"signature/liblorvu_code_signature.so"_s);
    Module module;
    if (!QFileInfo::exists(path)) {
        module.error = u"Modul nicht gefunden: %1"_s.arg(QDir::toNativeSeparators(path));
        return module;
    }
    QLibrary library(path);
    module.entry = reinterpret_cast<Entry>(library.resolve("lorvu_code_signature_problem"));
    if (!module.entry)
        module.error = library.errorString();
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
    QString problem;
    if (module.entry(file, path, trusted_roots, expected_publisher, &problem))
        return problem;
    return std::nullopt;
}

} // namespace signature
