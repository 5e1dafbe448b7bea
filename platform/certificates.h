#pragma once

#include <QByteArray>
#include <QList>

namespace platform {

// Root certificates, each in DER form. Bytes rather than a TLS library's
// type, so that the program carries them without loading that library at
// every start: only the signature check and the fetch helper read them.
using Certificates = QList<QByteArray>;

} // namespace platform
