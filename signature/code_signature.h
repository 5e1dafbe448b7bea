#pragma once

#include "platform/certificates.h"
#include "platform/installer_file.h"

#include <QString>

#include <optional>

namespace signature {

// Checks the Authenticode signature of the PE file that `file` holds open,
// reading it through that handle (the path only names it in messages and
// for the system's check). Gives nothing when the signature is valid,
// chains to a trusted root and was issued to exactly `expected_publisher`;
// otherwise the reason. Without `trusted_roots` the system's roots count.
// On Windows the system's trust store always decides and `trusted_roots` is
// not used.
std::optional<QString> code_signature_problem(platform::NativeFile file, const QString& path,
                                              const std::optional<platform::Certificates>& trusted_roots,
                                              const QString& expected_publisher);

} // namespace signature
