#include "store/json_scanner.h"

#include <limits>

namespace store::json {
namespace {

char16_t hex4(const unsigned char* p)
{
    char16_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = p[i];
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        unit = char16_t(unit * 16 + d);
    }
    return unit;
}

char16_t short_escape(unsigned char c)
{
    switch (c) {
    case 'b':
        return u'\b';
    case 'f':
        return u'\f';
    case 'n':
        return u'\n';
    case 'r':
        return u'\r';
    case 't':
        return u'\t';
    default: // the quotation mark, the backslash and the solidus stand for themselves
        return char16_t(c);
    }
}

struct NoEvents {
    bool open(int, bool) { return true; }
    bool close(int) { return true; }
    bool key(int, const Token&) { return true; }
    bool value(int, Scalar, const Token&) { return true; }
};

} // namespace

bool Token::is(std::string_view ascii) const
{
    if (plain)
        return std::string_view(reinterpret_cast<const char*>(begin), size_t(end - begin)) == ascii;
    return decode(*this) == QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
}

// Decoded by hand rather than with QString::fromUtf8, which drops a leading
// byte-order mark from a name; the bytes are checked already.
QString decode(const Token& token)
{
    const qsizetype length = token.end - token.begin;
    if (token.plain)
        return QString::fromLatin1(reinterpret_cast<const char*>(token.begin), length);
    // No sequence takes more UTF-16 units than it has bytes.
    QString out(length, Qt::Uninitialized);
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    const unsigned char* p = token.begin;
    while (p != token.end) {
        const unsigned char c = *p;
        if (c == '\\') {
            if (p[1] == 'u') {
                *w++ = hex4(p + 2);
                p += 6;
            } else {
                *w++ = short_escape(p[1]);
                p += 2;
            }
        } else if (c < 0x80) {
            *w++ = c;
            ++p;
        } else if (c < 0xE0) {
            *w++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *w++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            const char32_t cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            *w++ = QChar::highSurrogate(cp);
            *w++ = QChar::lowSurrogate(cp);
            p += 4;
        }
    }
    out.truncate(w - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

std::optional<qint64> whole_number(const Token& token)
{
    const unsigned char* p = token.begin;
    const bool negative = p != token.end && *p == '-';
    if (negative)
        ++p;
    if (p == token.end)
        return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 v = 0;
    for (; p != token.end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt; // a fraction or an exponent
        const int digit = *p - '0';
        if (v < (min + digit) / 10)
            return std::nullopt;
        v = v * 10 - digit;
    }
    if (!negative && v == min)
        return std::nullopt;
    return negative ? v : -v;
}

bool is_document(QByteArrayView bytes)
{
    NoEvents none;
    return scan(bytes, none);
}

} // namespace store::json
