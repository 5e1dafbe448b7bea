#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the import demands of a chosen file before it copies it: UTF-8
// text holding exactly one JSON value.
namespace exchange {

// Nothing when the bytes are well-formed UTF-8; otherwise what is wrong and
// where. Overlong forms, encoded surrogates and code points above U+10FFFF
// count as malformed.
std::optional<QString> utf8_failure(const QByteArray& bytes);

// True when the bytes are exactly one JSON value by the grammar of RFC 8259,
// of any kind, with nothing but JSON white space around it. A byte-order
// mark is not white space. Expects well-formed UTF-8.
bool is_json_text(const QByteArray& bytes);

} // namespace exchange
