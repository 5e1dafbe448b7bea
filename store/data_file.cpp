#include "store/data_file.h"

#include "platform/system.h"
#include "store/json_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

// A reader and writer of our own for this one format: a general JSON library
// took five times longer, and every window change reads and writes the whole
// file. The reader follows the program's one JSON grammar (json_scanner.h).
namespace store::data_file {
namespace {

// Builds the inventory from the scanner's events: the top-level object's
// members are the items, and of each item object only "ist" and "soll"
// count. Without a map to fill, only checks the bytes.
class ItemsReader {
public:
    explicit ItemsReader(Bestand* out)
        : m_out(out)
    {
    }

    bool open(int depth, bool object)
    {
        if (depth <= 2) {
            m_ist.reset();
            m_soll.reset();
            m_count = nullptr;
            return object;
        }
        // A container at "ist" or "soll" is no count.
        if (depth == 3 && m_count) {
            m_count->reset();
            m_count = nullptr;
        }
        return true;
    }

    bool close(int depth)
    {
        if (depth != 2)
            return true;
        if (!m_ist || !m_soll)
            return false;
        // A name given twice keeps its first place and takes the later values.
        if (m_out)
            m_out->store(Item{std::move(m_name), *m_ist, *m_soll});
        return true;
    }

    bool key(int depth, const json::Token& name)
    {
        if (depth == 1) {
            if (m_out)
                m_name = json::decode(name);
        } else if (depth == 2) {
            m_count = name.is("ist") ? &m_ist : name.is("soll") ? &m_soll : nullptr;
        }
        return true;
    }

    bool value(int depth, json::Scalar kind, const json::Token& token)
    {
        // The document and each item must be objects.
        if (depth < 2)
            return false;
        if (depth == 2 && m_count) {
            // Anything but a 64-bit whole number leaves the count unset,
            // unless a later member of the same name sets it.
            *m_count = kind == json::Scalar::Number ? json::whole_number(token) : std::nullopt;
            m_count = nullptr;
        }
        return true;
    }

private:
    Bestand* m_out;
    QString m_name;
    std::optional<qint64> m_ist;
    std::optional<qint64> m_soll;
    std::optional<qint64>* m_count = nullptr;
};

// Where a reader of a layout stands. A local of each reader, so that its
// place can stay in a register while it reads.
struct Cursor {
    const unsigned char* p;
    const unsigned char* end;

    template <size_t N>
    bool literal(const char (&text)[N])
    {
        constexpr size_t length = N - 1;
        if (size_t(end - p) < length || std::memcmp(p, text, length) != 0)
            return false;
        p += length;
        return true;
    }

    static constexpr auto SPACE = [] {
        std::array<bool, 256> space{};
        for (const unsigned char c : {' ', '\n', '\r', '\t'})
            space[c] = true;
        return space;
    }();

    void skip_space()
    {
        while (p != end && SPACE[*p])
            ++p;
    }

    // The white space that may follow the document, and nothing else.
    bool space_to_end()
    {
        skip_space();
        return p == end;
    }

    // White space, then the character.
    bool token(char c)
    {
        skip_space();
        if (p == end || *p != uchar(c))
            return false;
        ++p;
        return true;
    }

    // A count as written: a minus sign for negative ones, no leading
    // zeros. Longer ones than 18 digits are left to the general scanner.
    std::optional<qint64> count()
    {
        const bool negative = p != end && *p == '-';
        if (negative)
            ++p;
        const unsigned char* first = p;
        const unsigned char* last = first + std::min<qsizetype>(18, end - first);
        qint64 v = 0;
        for (unsigned digit; p != last && (digit = unsigned(*p) - '0') < 10; ++p)
            v = v * 10 + digit;
        if (p == first || (*first == '0' && p - first > 1) || (p != end && unsigned(*p) - '0' < 10))
            return std::nullopt;
        return negative ? -v : v;
    }
};

// The readers of a layout read items up to the first byte that does not
// fit it and remember where the last item they read whole ends; the next,
// more general reader goes on from there, so that no item is read into the
// map twice. The layouts are parts of the grammar, so every file gives
// what the general scanner alone gives.

// The file as serialise() writes it, with either kind of line end and
// whatever white space an editor leaves after it: what nearly every load
// meets, read line by line rather than token by token.
class WrittenLayout {
public:
    explicit WrittenLayout(QByteArrayView bytes)
        : m_bytes{reinterpret_cast<const unsigned char*>(bytes.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()}
    {
    }

    // After the closing brace of the last item read, or nullptr while
    // none is.
    const unsigned char* after_item = nullptr;

    // True when the whole file is in the layout; out, if any, holds the
    // items read.
    Q_NEVER_INLINE bool read(Bestand* out)
    {
        Cursor c = m_bytes;
        if (!c.literal("{"))
            return false;
        const bool crlf = c.p != c.end && *c.p == '\r';
        // The same text with either kind of line end; one kind in the file.
        const auto lines = [&c, crlf](const auto& lf, const auto& cr_lf) {
            return crlf ? c.literal(cr_lf) : c.literal(lf);
        };
        if (!lines("\n    ", "\r\n    "))
            return false;
        for (;;) {
            json::Token name;
            if (!json::detail::scan_string(c.p, c.end, name) ||
                !lines(": {\n        \"ist\": ", ": {\r\n        \"ist\": "))
                return false;
            const std::optional<qint64> ist = c.count();
            if (!ist || !lines(",\n        \"soll\": ", ",\r\n        \"soll\": "))
                return false;
            const std::optional<qint64> soll = c.count();
            if (!soll || !lines("\n    }", "\r\n    }"))
                return false;
            // A name given twice keeps its first place and takes the later values.
            if (out)
                out->store(Item{json::decode(name), *ist, *soll});
            after_item = c.p;
            if (!lines(",\n    ", ",\r\n    "))
                return lines("\n}", "\r\n}") && c.space_to_end();
        }
    }

private:
    Cursor m_bytes;
};

// The same items with any white space between the tokens: minified,
// indented otherwise, line ends mixed. Other members, another order of
// "ist" and "soll" or other values are left to the general scanner.
class AnyLayout {
public:
    // From the beginning, or after an item that another reader read.
    AnyLayout(QByteArrayView bytes, const unsigned char* from)
        : after_item(from)
        , m_bytes{from ? from : reinterpret_cast<const unsigned char*>(bytes.data()),
                  reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()}
    {
    }

    // As in WrittenLayout.
    const unsigned char* after_item;

    Q_NEVER_INLINE bool read(Bestand* out)
    {
        Cursor c = m_bytes;
        // White space, a member name as written and its colon.
        const auto key = [&c](const auto& quoted) {
            c.skip_space();
            return c.literal(quoted) && c.token(':');
        };
        if (!after_item && !c.token('{'))
            return false;
        for (bool first = !after_item;; first = false) {
            if (!first) {
                c.skip_space();
                if (c.p != c.end && *c.p == '}') {
                    ++c.p;
                    return c.space_to_end();
                }
                if (!c.token(','))
                    return false;
            }
            c.skip_space();
            json::Token name;
            if (!json::detail::scan_string(c.p, c.end, name) || !c.token(':') || !c.token('{') || !key("\"ist\""))
                return false;
            c.skip_space();
            const std::optional<qint64> ist = c.count();
            if (!ist || !c.token(',') || !key("\"soll\""))
                return false;
            c.skip_space();
            const std::optional<qint64> soll = c.count();
            if (!soll || !c.token('}'))
                return false;
            if (out)
                out->store(Item{json::decode(name), *ist, *soll});
            after_item = c.p;
        }
    }

private:
    Cursor m_bytes;
};

using testing::Reader;

// Each reader goes on where the one before it stopped.
std::optional<Reader> read_items(const QByteArray& bytes, Bestand* out)
{
    WrittenLayout written(bytes);
    if (written.read(out))
        return Reader::WrittenLayout;
    AnyLayout any(bytes, written.after_item);
    if (any.read(out))
        return Reader::AnyLayout;
    // A byte-order mark is no white space in JSON: such a file is unreadable.
    ItemsReader reader(out);
    const bool read =
        any.after_item ? json::scan_after_member(bytes, any.after_item, reader) : json::scan(bytes, reader);
    return read ? std::optional(Reader::Scanner) : std::nullopt;
}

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
        if (c < 0x7F && json::detail::PLAIN[c]) { // U+007F is escaped too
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
            } else {
                // U+007F and everything above; a lone surrogate is kept as
                // its code unit, as the reference writer does.
                escape_unit(c);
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
    Bestand bestand;
    // An item takes some 60 bytes in the file as written.
    bestand.reserve(bytes.size() / 60 + 1);
    if (!read_items(bytes, &bestand))
        return std::nullopt;
    return bestand;
}

bool is_inventory(const QByteArray& bytes)
{
    return read_items(bytes, nullptr).has_value();
}

QByteArray serialise(const Bestand& bestand, platform::LineEnd line_end)
{
    if (bestand.empty())
        return QByteArrayLiteral("{}");
    const char* nl = platform::line_end_text(line_end);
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

namespace testing {

std::optional<Reader> finishing_reader(const QByteArray& bytes)
{
    return read_items(bytes, nullptr);
}

std::optional<Bestand> parse_by_scanner(const QByteArray& bytes)
{
    Bestand bestand;
    ItemsReader reader(&bestand);
    if (!json::scan(bytes, reader))
        return std::nullopt;
    return bestand;
}

} // namespace testing

} // namespace store::data_file
