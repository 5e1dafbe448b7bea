#pragma once

#include "text/utf8.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The program's one JSON grammar (RFC 8259 with strict UTF-8), for the data
// file and for the import's check of a chosen file, so that both agree on
// what a valid document is.
//
// Nesting has no limit of its own: the scanner keeps one byte per open
// bracket instead of recursing, so any depth that fits the file fits the
// stack, and a file that the import accepts never fails here for its depth.
namespace store::json {

// A string as it stands in the text, without its quotes, already checked.
struct Token {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    bool plain = true;   // ASCII only, no escapes: the bytes are the text
    qsizetype units = 0; // the length of the text in UTF-16 units

    bool is(std::string_view ascii) const
    {
        if (!plain)
            return decoded_is(ascii);
        return size_t(end - begin) == ascii.size() && std::memcmp(begin, ascii.data(), ascii.size()) == 0;
    }

private:
    bool decoded_is(std::string_view ascii) const;
};

enum class Scalar { String, Number, Literal };

// The text of a string: escapes resolved, a lone surrogate escape kept as
// its code unit, a leading U+FEFF kept like any other character.
QString decode(const Token& token);

// A number token as a 64-bit whole number; nothing for a fraction, an
// exponent or a value beyond 64 bits.
std::optional<qint64> whole_number(const Token& token);

// True when the bytes are exactly one JSON value with nothing but JSON white
// space around it. A byte-order mark is no white space.
bool is_document(QByteArrayView bytes);

namespace detail {

// Bytes that stand for themselves inside a string.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

constexpr bool is_short_escape(unsigned char c)
{
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't';
}

constexpr auto HEX = [] {
    std::array<bool, 256> hex{};
    for (int c = 0; c < 256; ++c)
        hex[size_t(c)] = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return hex;
}();

// Sixteen bytes at a time, where strings are long: a mask with a bit for
// each byte, from the lowest. SSE2 is part of every x86-64 processor.
using Mask16 = unsigned;

// The bytes among the sixteen at p that are not PLAIN.
inline Mask16 stops_in_string(const unsigned char* p)
{
#ifdef __SSE2__
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A signed compare: below 0x20 takes in the bytes from 0x80 on.
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))),
        _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)));
    return Mask16(_mm_movemask_epi8(stops));
#else
    Mask16 stops = 0;
    for (int k = 0; k < 16; ++k)
        stops |= Mask16(!PLAIN[p[k]]) << k;
    return stops;
#endif
}

// A string from its opening quotation mark at p, checked; p ends after the
// closing one.
inline bool scan_string(const unsigned char*& p, const unsigned char* end, Token& token)
{
    if (p == end || *p != '"')
        return false;
    token.begin = ++p;
    token.plain = true;
    // How many more bytes than UTF-16 units the escapes and multi-byte
    // sequences so far take.
    qsizetype extra_bytes = 0;
    for (;;) {
        while (end - p >= 16) {
            if (const Mask16 stops = stops_in_string(p)) {
                p += std::countr_zero(stops);
                break;
            }
            p += 16;
        }
        while (p != end && PLAIN[*p])
            ++p;
        if (p == end)
            return false;
        const unsigned char c = *p;
        if (c == '"') {
            token.end = p++;
            token.units = token.end - token.begin - extra_bytes;
            return true;
        }
        if (c < 0x20)
            return false;
        token.plain = false;
        if (c >= 0x80) {
            const text::Utf8Sequence sequence = text::utf8_sequence_at(p, end - p);
            if (!sequence.complete())
                return false;
            p += sequence.length;
            extra_bytes += sequence.length == 4 ? 2 : sequence.length - 1;
            continue;
        }
        ++p; // the backslash
        if (p == end)
            return false;
        if (*p == 'u') {
            if (end - p < 5 || !(HEX[p[1]] && HEX[p[2]] && HEX[p[3]] && HEX[p[4]]))
                return false;
            p += 5;
            extra_bytes += 5;
        } else if (is_short_escape(*p)) {
            ++p;
            ++extra_bytes;
        } else {
            return false;
        }
    }
}

} // namespace detail

// Walks the bytes as one document and tells the handler what it meets, in
// text order. Depth counts open containers: a member name or a value at
// depth d stands in the container at depth d, the top-level value at 0.
//   bool open(int depth, bool object)  a container of that depth begins
//   bool close(int depth)              it ends
//   bool key(int depth, const Token&)  a member name
//   bool value(int depth, Scalar, const Token&)  a string, number or word;
//                                      a number's token spans its text
// A handler that gives false stops the scan, which then fails.
template <typename Handler>
class Scanner {
public:
    Scanner(QByteArrayView bytes, Handler& handler)
        : p(reinterpret_cast<const unsigned char*>(bytes.data()))
        , end(p + bytes.size())
        , h(handler)
    {
    }

    bool document() { return walk(false); }

    // Goes on with a document whose top-level object is open and whose last
    // member value ends before `at`, as far as a reader of a narrower layout
    // got: what follows is what may follow a member's value.
    bool after_member(const unsigned char* at)
    {
        p = at;
        open.assign(1, '}');
        return walk(true);
    }

private:
    const unsigned char* p;
    const unsigned char* end;
    Handler& h;
    std::string open; // the closing bracket of each open container

    bool walk(bool value_read)
    {
        for (;;) {
            if (!value_read && !value())
                return false;
            value_read = false;
            // After a value: close containers until a comma asks for the next.
            for (;;) {
                skip_space();
                if (open.empty())
                    return p == end;
                if (p == end)
                    return false;
                if (*p == ',') {
                    ++p;
                    if (open.back() == '}' && !member_name())
                        return false;
                    break;
                }
                if (*p != uchar(open.back()))
                    return false;
                ++p;
                if (!close_container())
                    return false;
            }
        }
    }

    // A value: a scalar or an empty container, or the opening of a
    // container and its first member name, and so on down to its first
    // such value.
    bool value()
    {
        for (;;) {
            skip_space();
            if (p == end)
                return false;
            if (*p != '{' && *p != '[')
                return scalar();
            const bool object = *p == '{';
            const char close = object ? '}' : ']';
            ++p;
            open.push_back(close);
            if (!h.open(depth(), object))
                return false;
            skip_space();
            if (p != end && *p == close) {
                ++p;
                return close_container();
            }
            if (object && !member_name())
                return false;
        }
    }

    int depth() const { return int(open.size()); }

    bool close_container()
    {
        const int d = depth();
        open.pop_back();
        return h.close(d);
    }

    void skip_space()
    {
        while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool member_name()
    {
        skip_space();
        Token name;
        if (!string(name))
            return false;
        skip_space();
        if (p == end || *p != ':')
            return false;
        ++p;
        return h.key(depth(), name);
    }

    bool scalar()
    {
        Token token;
        token.begin = p;
        Scalar kind = Scalar::Literal;
        switch (*p) {
        case '"':
            if (!string(token))
                return false;
            kind = Scalar::String;
            break;
        case 't':
            if (!word("true"))
                return false;
            break;
        case 'f':
            if (!word("false"))
                return false;
            break;
        case 'n':
            if (!word("null"))
                return false;
            break;
        default:
            if (!number())
                return false;
            kind = Scalar::Number;
        }
        if (kind != Scalar::String)
            token.end = p;
        return h.value(depth(), kind, token);
    }

    bool word(std::string_view w)
    {
        if (size_t(end - p) < w.size() || std::string_view(reinterpret_cast<const char*>(p), w.size()) != w)
            return false;
        p += w.size();
        return true;
    }

    bool digits()
    {
        const unsigned char* start = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        return p != start;
    }

    bool number()
    {
        if (p != end && *p == '-')
            ++p;
        if (p != end && *p == '0')
            ++p;
        else if (p == end || *p < '1' || *p > '9' || !digits())
            return false;
        if (p != end && *p == '.') {
            ++p;
            if (!digits())
                return false;
        }
        if (p != end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end && (*p == '+' || *p == '-'))
                ++p;
            if (!digits())
                return false;
        }
        return true;
    }

    bool string(Token& token) { return detail::scan_string(p, end, token); }
};

template <typename Handler>
bool scan(QByteArrayView bytes, Handler& handler)
{
    return Scanner<Handler>(bytes, handler).document();
}

// The rest of a document after a member of its top-level object that ends
// at `at` (see Scanner::after_member).
template <typename Handler>
bool scan_after_member(QByteArrayView bytes, const unsigned char* at, Handler& handler)
{
    return Scanner<Handler>(bytes, handler).after_member(at);
}

} // namespace store::json
