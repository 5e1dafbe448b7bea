#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace text {

// Nothing when the bytes are well-formed UTF-8; otherwise what is wrong and
// where, for the import to tell the user. Overlong forms, encoded surrogates
// and code points above U+10FFFF count as malformed.
std::optional<QString> utf8_failure(const QByteArray& bytes);

} // namespace text
