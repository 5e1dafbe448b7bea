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

// The lines of s, split where a line must break: line feed, carriage
// return (with a line feed after it, once), U+000B, U+000C, U+0085, U+2028
// and U+2029. Text layout breaks at each of them.
QStringList lines(const QString& s);

// Full, language-independent lower-case mapping, with the final sigma.
QString lower(const QString& s);

// Whether lower(s) is `lowered`, without making lower(s): compares as it
// goes and stops at the first character that differs. The search compares
// every name so.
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
inline bool code_point_less(const QString& a, const QString& b)
{
    return compare_code_points(a, b) < 0;
}
void sort_code_points(QStringList& names);

// A text and whatever its owner needs to find it again.
struct TaggedText {
    QStringView text;
    qsizetype tag = 0;
};

// Sorts in code-point order, each tag with its text. Compares texts unit by
// unit from where a group of them begins to differ, so that many names with
// a long beginning in common cost little more than other names.
void sort_code_points(QList<TaggedText>& texts);

} // namespace text
