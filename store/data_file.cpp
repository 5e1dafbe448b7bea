#include "store/data_file.h"

#include "platform/system.h"
#include "text/utf8.h"

#include <array>
#include <limits>
#include <string>

// A reader and writer of our own for this one format: a general JSON library
// took five times longer, and every window change reads and writes the whole
// file. The reader is strict RFC 8259 with strict UTF-8.
namespace store::data_file {
namespace {

// Bytes that stand for themselves inside a JSON string.
constexpr auto PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c)
        plain[size_t(c)] = c != '"' && c != '\\';
    return plain;
}();

// What a backslash and c stand for in a JSON string; 0 where c begins no
// short escape.
constexpr char short_escape(unsigned char c)
{
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '/':
        return '/';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return 0;
    }
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : p(reinterpret_cast<const unsigned char*>(bytes.constData()))
        , end(p + bytes.size())
    {
    }

    // Without a map to fill, only checks the bytes.
    bool read(Bestand* out)
    {
        skip_space();
        if (!object_of_items(out))
            return false;
        skip_space();
        return p == end;
    }

private:
    const unsigned char* p;
    const unsigned char* end;
    std::string scratch;

    void skip_space()
    {
        while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
    }

    bool take(char c)
    {
        skip_space();
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }

    bool object_of_items(Bestand* out)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        QString name;
        do {
            skip_space();
            if (!(out ? string(name) : string_bytes<false>()) || !take(':'))
                return false;
            std::optional<qint64> ist, soll;
            if (!item(ist, soll))
                return false;
            // A name given twice keeps its first place and takes the later values.
            if (out)
                out->store(Item{name, *ist, *soll});
        } while (take(','));
        return take('}');
    }

    bool item(std::optional<qint64>& ist, std::optional<qint64>& soll)
    {
        if (!take('{'))
            return false;
        if (!take('}')) {
            do {
                skip_space();
                if (!string_bytes() || !take(':'))
                    return false;
                std::optional<qint64>* count = nullptr;
                if (scratch == "ist")
                    count = &ist;
                else if (scratch == "soll")
                    count = &soll;
                skip_space();
                if (count) {
                    // Anything but a 64-bit whole number leaves the count unset,
                    // unless a later member of the same name sets it.
                    if (p < end && (*p == '-' || (*p >= '0' && *p <= '9'))) {
                        if (!number(count))
                            return false;
                    } else {
                        *count = std::nullopt;
                        if (!value(0))
                            return false;
                    }
                } else if (!value(0)) {
                    return false;
                }
            } while (take(','));
            if (!take('}'))
                return false;
        }
        return ist && soll;
    }

    bool value(int depth)
    {
        if (depth > 512)
            return false;
        skip_space();
        if (p == end)
            return false;
        switch (*p) {
        case '{':
            ++p;
            if (take('}'))
                return true;
            do {
                skip_space();
                if (!string_bytes<false>() || !take(':') || !value(depth + 1))
                    return false;
            } while (take(','));
            return take('}');
        case '[':
            ++p;
            if (take(']'))
                return true;
            do {
                if (!value(depth + 1))
                    return false;
            } while (take(','));
            return take(']');
        case '"':
            return string_bytes<false>();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number(nullptr);
        }
    }

    bool literal(const char* word)
    {
        for (; *word; ++word, ++p)
            if (p == end || *p != uchar(*word))
                return false;
        return true;
    }

    // Sets *count when the number is a whole number within 64 bits, and
    // resets it for any other valid number.
    bool number(std::optional<qint64>* count)
    {
        const bool negative = p < end && *p == '-';
        if (negative)
            ++p;
        if (p == end || *p < '0' || *p > '9')
            return false;
        // Accumulated as a negative number, whose range holds the minimum.
        constexpr qint64 min = std::numeric_limits<qint64>::min();
        qint64 v = 0;
        bool fits = true;
        if (*p == '0') {
            ++p;
        } else {
            while (p < end && *p >= '0' && *p <= '9') {
                const int digit = *p++ - '0';
                if (v < (min + digit) / 10)
                    fits = false;
                else
                    v = v * 10 - digit;
            }
        }
        bool whole = true;
        if (p < end && *p == '.') {
            ++p;
            if (p == end || *p < '0' || *p > '9')
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            whole = false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-'))
                ++p;
            if (p == end || *p < '0' || *p > '9')
                return false;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            whole = false;
        }
        if (count) {
            if (!whole || !fits || (!negative && v == min))
                *count = std::nullopt;
            else
                *count = negative ? v : -v;
        }
        return true;
    }

    bool string(QString& out)
    {
        if (!string_bytes())
            return false;
        out = QString::fromUtf8(scratch.data(), qsizetype(scratch.size()));
        return true;
    }

    static void append_utf8(std::string& s, char32_t c)
    {
        if (c < 0x80) {
            s += char(c);
        } else if (c < 0x800) {
            s += char(0xC0 | (c >> 6));
            s += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += char(0xE0 | (c >> 12));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        } else {
            s += char(0xF0 | (c >> 18));
            s += char(0x80 | ((c >> 12) & 0x3F));
            s += char(0x80 | ((c >> 6) & 0x3F));
            s += char(0x80 | (c & 0x3F));
        }
    }

    bool hex4(char32_t& out)
    {
        if (end - p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char c = *p++;
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            out = out * 16 + char32_t(d);
        }
        return true;
    }

    // One well-formed multi-byte UTF-8 sequence.
    template <bool Keep>
    bool utf8_sequence()
    {
        const text::Utf8Sequence sequence = text::utf8_sequence_at(p, end - p);
        if (!sequence.complete())
            return false;
        if constexpr (Keep)
            scratch.append(reinterpret_cast<const char*>(p), size_t(sequence.length));
        p += sequence.length;
        return true;
    }

    // Reads a JSON string, into scratch as UTF-8 when Keep is set.
    template <bool Keep = true>
    bool string_bytes()
    {
        if (p == end || *p != '"')
            return false;
        ++p;
        if constexpr (Keep)
            scratch.clear();
        for (;;) {
            const unsigned char* run = p;
            while (p < end && PLAIN[*p])
                ++p;
            if constexpr (Keep)
                scratch.append(reinterpret_cast<const char*>(run), size_t(p - run));
            if (p == end)
                return false;
            const unsigned char c = *p;
            if (c == '"') {
                ++p;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8_sequence<Keep>())
                    return false;
                continue;
            }
            ++p; // backslash
            if (p == end)
                return false;
            const unsigned char escaped = *p++;
            if (escaped != 'u') {
                const char meant = short_escape(escaped);
                if (!meant)
                    return false;
                if constexpr (Keep)
                    scratch += meant;
                continue;
            }
            char32_t cp;
            if (!hex4(cp))
                return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return false;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                char32_t low;
                if (end - p < 2 || p[0] != '\\' || p[1] != 'u')
                    return false;
                p += 2;
                if (!hex4(low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            if constexpr (Keep)
                append_utf8(scratch, cp);
        }
    }
};

// Writes s as a JSON string with ASCII escapes into w, which has room for
// six bytes a unit and two quotes; gives the end.
char* write_string(char* w, const QString& s)
{
    static const char HEX[] = "0123456789abcdef";
    const char16_t* u = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    auto escape_unit = [&w](char16_t c) {
        *w++ = '\\';
        *w++ = 'u';
        *w++ = HEX[(c >> 12) & 0xF];
        *w++ = HEX[(c >> 8) & 0xF];
        *w++ = HEX[(c >> 4) & 0xF];
        *w++ = HEX[c & 0xF];
    };
    auto escape_char = [&w](char c) {
        *w++ = '\\';
        *w++ = c;
    };
    *w++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x7F && PLAIN[c]) { // U+007F is escaped too
            *w++ = char(c);
            continue;
        }
        switch (c) {
        case '"':
            escape_char('"');
            break;
        case '\\':
            escape_char('\\');
            break;
        case '\b':
            escape_char('b');
            break;
        case '\f':
            escape_char('f');
            break;
        case '\n':
            escape_char('n');
            break;
        case '\r':
            escape_char('r');
            break;
        case '\t':
            escape_char('t');
            break;
        default:
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
                // Characters above U+FFFF are written as their two surrogates.
                escape_unit(c);
                escape_unit(u[++i]);
            } else if (QChar::isSurrogate(c)) {
                escape_unit(0xFFFD); // a lone surrogate is no character
            } else {
                escape_unit(c); // U+007F and everything above
            }
        }
    }
    *w++ = '"';
    return w;
}

void append_string(std::string& out, const QString& s)
{
    const size_t room = size_t(s.size()) * 6 + 2;
    char buffer[1024];
    if (room <= sizeof buffer) {
        out.append(buffer, size_t(write_string(buffer, s) - buffer));
        return;
    }
    std::string long_name(room, '\0');
    long_name.resize(size_t(write_string(long_name.data(), s) - long_name.data()));
    out += long_name;
}

} // namespace

std::optional<Bestand> parse(const QByteArray& bytes)
{
    // A byte-order mark is no white space in JSON: such a file is unreadable.
    Bestand bestand;
    // An item takes some 60 bytes in the file as written.
    bestand.reserve(bytes.size() / 60 + 1);
    Reader reader(bytes);
    if (!reader.read(&bestand))
        return std::nullopt;
    return bestand;
}

bool is_inventory(const QByteArray& bytes)
{
    return Reader(bytes).read(nullptr);
}

LineEnd native_line_end()
{
    return platform::is_windows() ? LineEnd::CrLf : LineEnd::Lf;
}

QByteArray serialise(const Bestand& bestand, LineEnd line_end)
{
    if (bestand.empty())
        return QByteArrayLiteral("{}");
    const char* nl = line_end == LineEnd::CrLf ? "\r\n" : "\n";
    std::string out;
    out.reserve(size_t(bestand.size()) * 96 + 2);
    out += '{';
    bool first = true;
    for (const Item& item : bestand) {
        if (!first)
            out += ',';
        first = false;
        out += nl;
        out += "    ";
        append_string(out, item.name);
        out += ": {";
        const auto counts = item.to_dict();
        for (size_t i = 0; i < counts.size(); ++i) {
            out += nl;
            out += "        ";
            out += '"';
            out.append(counts[i].first.data(), size_t(counts[i].first.size()));
            out += '"';
            out += ": ";
            out += std::to_string(counts[i].second);
            if (i + 1 < counts.size())
                out += ',';
        }
        out += nl;
        out += "    }";
    }
    out += nl;
    out += '}';
    return QByteArray(out.data(), qsizetype(out.size()));
}

} // namespace store::data_file
