/*
 * Checks bytes in two independent passes. utf8_failure looks for the first malformed sequence and
 * words a message with its bytes and position; is_json_text runs the bytes through Grammar.
 * Grammar moves one pointer forward and never back: its matchers consume what they accept, and the
 * first mismatch ends the whole check with false. Nesting is kept in a stack of expected closing
 * brackets instead of in recursion.
 */
#include "exchange/json_text.h"

#include "text/utf8.h"

#include <QStringList>

#include <string_view>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace exchange {
namespace {

// Two digits for each byte, so the bytes E2 and 0A give "E2 0A".
QString hex_bytes(const unsigned char* from, qsizetype count)
{
    QStringList parts;
    for (qsizetype k = 0; k < count; ++k)
        parts << u"%1"_s.arg(uint(from[k]), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

// A checker, not a parser: nothing is built, so any size and any depth of
// nesting cost no more than one pass and a stack of open brackets. Written
// out instead of taken from the JSON library because the library refuses
// some texts that the grammar allows (numbers beyond double, lone
// surrogate escapes) and silently skips a byte-order mark.
class Grammar {
public:
    // Keeps pointers into the array without copying it, so the array must outlive the checker.
    explicit Grammar(const QByteArray& bytes)
        : m_p(bytes.constData())
        , m_end(bytes.constData() + bytes.size())
    {
    }

    // Alternates between a place where a value is due and the place after a value. For {"a":[1,2]}
    // it pushes }, takes the name, pushes ], takes 1, the comma and 2, then pops both brackets and
    // must be at the end.
    bool text()
    {
        std::vector<char> open; // the closing bracket of each open container
        for (;;) {
            // A value is due here.
            skip_white_space();
            if (at('{') || at('[')) {
                const char close = *m_p == '{' ? '}' : ']';
                ++m_p;
                skip_white_space();
                // An empty container is already a whole value and is never pushed. A closing
                // bracket is accepted here but not after a comma, so [] passes and [1,] fails.
                if (at(close)) {
                    ++m_p;
                } else {
                    open.push_back(close);
                    if (close == '}' && !member_name())
                        return false;
                    // The first element or member value is due next.
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: close containers until a comma asks for the next.
            for (;;) {
                skip_white_space();
                // With no container open the single top-level value is complete, so anything left
                // over, as in "1 2", fails.
                if (open.empty())
                    return m_p == m_end;
                if (at(',')) {
                    ++m_p;
                    if (open.back() == '}' && !member_name())
                        return false;
                    break;
                }
                // The bracket must match the innermost container: [1} fails.
                if (!at(open.back()))
                    return false;
                ++m_p;
                open.pop_back();
            }
        }
    }

private:
    // False at the end too, so callers need no bounds check of their own.
    bool at(char c) const { return m_p != m_end && *m_p == c; }
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    static bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    void skip_white_space()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    // Takes the name and its colon, leaving the pointer where the member's value is due.
    bool member_name()
    {
        skip_white_space();
        if (!string())
            return false;
        skip_white_space();
        if (!at(':'))
            return false;
        ++m_p;
        return true;
    }

    bool scalar()
    {
        if (m_p == m_end)
            return false;
        switch (*m_p) {
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    bool word(std::string_view w)
    {
        // substr stops at the end of the text, so a cut-off "tru" just compares unequal.
        if (std::string_view(m_p, m_end - m_p).substr(0, w.size()) != w)
            return false;
        m_p += w.size();
        return true;
    }

    bool digits()
    {
        const char* start = m_p;
        while (m_p != m_end && is_digit(*m_p))
            ++m_p;
        return m_p != start;
    }

    bool number()
    {
        if (at('-'))
            ++m_p;
        // A leading zero stands alone: of 012 only the 0 is taken, and the caller then fails on
        // the 1.
        if (at('0'))
            ++m_p;
        else if (m_p == m_end || *m_p < '1' || *m_p > '9' || !digits())
            return false;
        if (at('.')) {
            ++m_p;
            if (!digits())
                return false;
        }
        if (at('e') || at('E')) {
            ++m_p;
            if (at('+') || at('-'))
                ++m_p;
            if (!digits())
                return false;
        }
        return true;
    }

    bool string()
    {
        if (!at('"'))
            return false;
        ++m_p;
        while (m_p != m_end) {
            // Unsigned, because bytes from 0x80 up could be negative as plain char and would fail
            // the control character test below.
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            // A backslash as the last byte has nothing to escape; the check also keeps the next
            // read in bounds.
            if (m_p == m_end)
                return false;
            switch (*m_p++) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u':
                for (int k = 0; k < 4; ++k) {
                    if (m_p == m_end || !is_hex(*m_p))
                        return false;
                    ++m_p;
                }
                break;
            default:
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    const char* m_p;
    const char* m_end;
};

} // namespace

std::optional<QString> utf8_failure(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const text::Utf8Sequence sequence = text::utf8_sequence_at(p + i, n - i);
        if (sequence.complete()) {
            i += sequence.length;
            continue;
        }
        const int length = sequence.length;
        const int k = sequence.valid;
        // The data ends inside a sequence that was valid so far. This must be tested first: the k
        // + 1 bytes shown below would reach past the end.
        if (length > 0 && i + k == n)
            return u"Die Datei ist nicht in UTF-8 kodiert (unvollständige Bytefolge %1 am Dateiende)."_s.arg(
                hex_bytes(p + i, k));
        // Show the sequence up to and including the byte that breaks it.
        const qsizetype shown = length > 0 ? k + 1 : 1;
        // The position is a byte offset counted from 0, not a character count.
        return u"Die Datei ist nicht in UTF-8 kodiert (ungültige Bytefolge %1 an Position %2)."_s.arg(
            hex_bytes(p + i, shown), QString::number(i));
    }
    return std::nullopt;
}

bool is_json_text(const QByteArray& bytes)
{
    return Grammar(bytes).text();
}

} // namespace exchange
