// The entry of the signature module. The program loads the module only when
// it checks an installer, so that OpenSSL is not linked into every start.
#include "signature/code_signature.h"

// A C entry returns no C++ class: the answer comes back through `problem`,
// which is set when the signature does not hold.
extern "C" Q_DECL_EXPORT bool lorvu_code_signature_problem(platform::NativeFile file, const QString& path,
                                                           const std::optional<platform::Certificates>& trusted_roots,
                                                           const QString& expected_publisher, QString* problem)
{
    const std::optional<QString> found =
        signature::code_signature_problem(file, path, trusted_roots, expected_publisher);
    if (found)
        *problem = *found;
    return found.has_value();
}
