#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the import demands of a chosen file before it copies it: UTF-8
// text, and then exactly one JSON value (store/json_scanner.h).
namespace exchange {

// Nothing when the bytes are well-formed UTF-8; otherwise what is wrong and
// where. Overlong forms, encoded surrogates and code points above U+10FFFF
// count as malformed.
std::optional<QString> utf8_failure(const QByteArray& bytes);

} // namespace exchange
