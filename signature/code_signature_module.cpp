// The entry of the signature module. The program loads the module only when
// it checks an installer, so that OpenSSL is not linked into every start.
#include "signature/code_signature.h"

extern "C" Q_DECL_EXPORT std::optional<QString>
lorvu_code_signature_problem(platform::NativeFile file, const QString& path,
                             const std::optional<platform::Certificates>& trusted_roots,
                             const QString& expected_publisher)
{
    return platform::code_signature_problem(file, path, trusted_roots, expected_publisher);
}
