#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Unicode rules shared by every part of the program. ICU does the character
// work; callers only see QString.
namespace text {

// Removes leading and trailing white space: space separators and the
// characters whose bidirectional class is white space, paragraph or segment
// separator (tab, line feed, U+001C..U+001F, U+0085, no-break space, ...).
QString trim(const QString& s);

bool is_white_space(char32_t c);

// Full, language-independent lower-case mapping, with the final sigma.
QString lower(const QString& s);

// Whether lower(s) is `lowered`, without making lower(s) where s is
// Latin-1 (as most names are): the search compares every name so.
bool lower_is(const QString& s, const QString& lowered);

// The name rule of the inventory window: trim, then every character after a
// cased one goes to lower case and every other one to title case.
QString normalise_name(const QString& typed);

// Base-10 whole number: surrounding white space, an optional sign, digits of
// any script (general category Nd) with single underscores between them.
// Gives nothing for anything else, and for values outside 64 bits.
std::optional<qint64> parse_whole_number(const QString& s);

// Code-point order, which is the order of the UTF-8 bytes (QString's own
// operator< compares UTF-16 units and misplaces characters above U+FFFF).
int compare_code_points(const QString& a, const QString& b);
// The same for texts that are known to be equal in their first `from` units.
int compare_code_points(const QString& a, const QString& b, qsizetype from);
inline bool code_point_less(const QString& a, const QString& b)
{
    return compare_code_points(a, b) < 0;
}
void sort_code_points(QStringList& names);

// The first sixteen bytes of the text in UTF-8 (a lone surrogate encoded as
// its code point), as two numbers: where the keys of two texts differ, the
// texts stand in code-point order as their keys do; equal keys leave the
// order to compare_code_points. Sorting by keys first compares most pairs
// of names as numbers.
struct CodePointKey {
    quint64 first = 0;
    quint64 second = 0;
    // The units at the text's beginning whose characters the numbers hold
    // whole: two texts with equal keys are equal in the fewer of theirs.
    qsizetype units = 0;

    bool same_bytes(const CodePointKey& other) const { return first == other.first && second == other.second; }
    bool bytes_before(const CodePointKey& other) const
    {
        return first != other.first ? first < other.first : second < other.second;
    }
};
CodePointKey code_point_key(const QString& s);

} // namespace text
