#include "store/json_scanner.h"

#include <bit>
#include <limits>

namespace store::json {
namespace {

// Four hexadecimal digits, checked already.
char16_t hex4(const unsigned char* p)
{
    const auto digit = [](unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    return char16_t(digit(p[0]) << 12 | digit(p[1]) << 8 | digit(p[2]) << 4 | digit(p[3]));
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

// The sixteen bytes at p as sixteen UTF-16 units, and which of them are
// no plain ASCII there: a backslash, or a byte of a multi-byte sequence.
detail::Mask16 widen(char16_t* w, const unsigned char* p)
{
#ifdef __SSE2__
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 8), _mm_unpackhi_epi8(bytes, zero));
    return detail::Mask16(_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
#else
    detail::Mask16 stops = 0;
    for (int k = 0; k < 16; ++k) {
        w[k] = p[k];
        stops |= detail::Mask16(p[k] >= 0x80 || p[k] == '\\') << k;
    }
    return stops;
#endif
}

struct NoEvents {
    bool open(int, bool) { return true; }
    bool close(int) { return true; }
    bool key(int, const Token&) { return true; }
    bool value(int, Scalar, const Token&) { return true; }
};

} // namespace

bool Token::decoded_is(std::string_view ascii) const
{
    return decode(*this) == QLatin1StringView(ascii.data(), qsizetype(ascii.size()));
}

// Decoded by hand rather than with QString::fromUtf8, which drops a leading
// byte-order mark from a name; the bytes are checked already.
QString decode(const Token& token)
{
    if (token.plain)
        return QString::fromLatin1(reinterpret_cast<const char*>(token.begin), token.end - token.begin);
    QString out(token.units, Qt::Uninitialized);
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    char16_t* const end = w + out.size();
    const unsigned char* p = token.begin;
    while (p != token.end) {
        // Plain ASCII sixteen bytes at a time, while sixteen units are left
        // to write: all sixteen are widened, and those up to the first that
        // is no plain ASCII are kept.
        while (end - w >= 16) {
            const detail::Mask16 stops = widen(w, p);
            const int run = stops ? std::countr_zero(stops) : 16;
            w += run;
            p += run;
            if (stops)
                break;
        }
        if (p == token.end)
            break;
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
    Q_ASSERT(w == end);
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
    // Eighteen digits cannot overflow; most counts have one or two.
    if (token.end - p <= 18) {
        qint64 v = 0;
        for (; p != token.end; ++p) {
            if (*p < '0' || *p > '9')
                return std::nullopt; // a fraction or an exponent
            v = v * 10 + (*p - '0');
        }
        return negative ? -v : v;
    }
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
