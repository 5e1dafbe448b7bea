#include "text/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>

namespace text {
namespace {

const UChar* u(const QString& s)
{
    return reinterpret_cast<const UChar*>(s.utf16());
}

using IcuCaseFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

QString map_case(IcuCaseFunction f, const UChar* src, int32_t length)
{
    if (length == 0)
        return {};
    // Full mappings grow a text by at most a factor of three.
    QString out(length * 3 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = f(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), src, length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(n);
        status = U_ZERO_ERROR;
        n = f(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), src, length, "", &status);
    }
    if (U_FAILURE(status))
        return QString(reinterpret_cast<const QChar*>(src), length);
    out.truncate(n);
    return out;
}

int32_t to_lower(UChar* dest, int32_t cap, const UChar* src, int32_t len, const char* locale, UErrorCode* status)
{
    return u_strToLower(dest, cap, src, len, locale, status);
}

// Title case of one character. The "no break adjustment" option makes ICU
// title-case exactly this character instead of searching onwards for a
// letter (which leaves a leading combining mark such as U+0345 alone).
int32_t to_title(UChar* dest, int32_t cap, const UChar* src, int32_t len, const char*, UErrorCode* status)
{
    struct Close {
        void operator()(UCaseMap* map) const { ucasemap_close(map); }
    };
    // Only the user-interface thread normalises names; the map has no break
    // iterator, as the whole text is the one character.
    static const std::unique_ptr<UCaseMap, Close> title_map = [] {
        UErrorCode open_status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, Close>(
            ucasemap_open("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT, &open_status));
    }();
    if (!title_map) {
        *status = U_MEMORY_ALLOCATION_ERROR;
        return 0;
    }
    return ucasemap_toTitle(title_map.get(), dest, cap, src, len, status);
}

bool is_cased(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_CASED);
}

bool is_case_ignorable(char32_t c)
{
    return u_hasBinaryProperty(UChar32(c), UCHAR_CASE_IGNORABLE);
}

// Unicode's Final_Sigma condition: a cased letter (skipping case-ignorable
// ones) before the position, and none after it.
bool final_sigma_at(const std::u32string& cps, size_t i)
{
    bool cased_before = false;
    for (size_t j = i; j-- > 0;) {
        if (is_case_ignorable(cps[j]))
            continue;
        cased_before = is_cased(cps[j]);
        break;
    }
    if (!cased_before)
        return false;
    for (size_t j = i + 1; j < cps.size(); ++j) {
        if (is_case_ignorable(cps[j]))
            continue;
        return !is_cased(cps[j]);
    }
    return true;
}

std::u32string code_points(const QString& s)
{
    std::u32string out;
    out.reserve(size_t(s.size()));
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(u(s), i, n, c);
        out.push_back(char32_t(c));
    }
    return out;
}

void append_code_point(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// Lower case of Latin-1, which stays Latin-1 and needs no context: A to Z
// and À to Þ (but ×) move up by 0x20, everything else stays. The sigma, the
// only character whose lower case looks at its neighbours, lies beyond.
constexpr auto LATIN1_LOWER = [] {
    std::array<char16_t, 256> lower{};
    for (int c = 0; c < 256; ++c) {
        const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
        lower[size_t(c)] = char16_t(upper ? c + 0x20 : c);
    }
    return lower;
}();

// Where the units of a and b first differ, among the first n.
qsizetype first_difference(const char16_t* a, const char16_t* b, qsizetype n)
{
    qsizetype i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Four units at a time: names often share a long beginning.
        for (; i + 4 <= n; i += 4) {
            quint64 x, y;
            std::memcpy(&x, a + i, sizeof x);
            std::memcpy(&y, b + i, sizeof y);
            if (x != y)
                return i + std::countr_zero(x ^ y) / 16;
        }
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

int weight_from_d800(QStringView s, qsizetype i, char16_t c)
{
    const bool pair = (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s.utf16()[i + 1])) ||
                      (QChar::isLowSurrogate(c) && i > 0 && QChar::isHighSurrogate(s.utf16()[i - 1]));
    return pair ? c + 0x10000 : c;
}

// The unit at i as a weight in code-point order, -1 past the end: the units
// of a surrogate pair above every unit of the BMP, every other unit (a lone
// surrogate too) as itself. Two texts equal before i compare at i as their
// weights do; ICU's u_strCompare orders them so.
inline int weight(QStringView s, qsizetype i)
{
    if (i >= s.size())
        return -1;
    const char16_t c = s.utf16()[i];
    if (c < 0xD800) [[likely]]
        return c;
    return weight_from_d800(s, i, c);
}

} // namespace

bool is_white_space(char32_t c)
{
    if (u_charType(UChar32(c)) == U_SPACE_SEPARATOR)
        return true;
    switch (u_charDirection(UChar32(c))) {
    case U_WHITE_SPACE_NEUTRAL:
    case U_BLOCK_SEPARATOR:
    case U_SEGMENT_SEPARATOR:
        return true;
    default:
        return false;
    }
}

QString trim(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    // None of the white-space characters lies outside the BMP, so a
    // surrogate is never white space and UTF-16 units suffice here.
    while (begin < end && is_white_space(s.at(begin).unicode()))
        ++begin;
    while (end > begin && is_white_space(s.at(end - 1).unicode()))
        --end;
    return s.mid(begin, end - begin);
}

QString lower(const QString& s)
{
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && in[i] < 0x100 && LATIN1_LOWER[in[i]] == in[i])
        ++i;
    if (i == n)
        return s;
    for (qsizetype j = i; j < n; ++j) {
        if (in[j] >= 0x100)
            return map_case(to_lower, u(s), int32_t(n));
    }
    QString out = s;
    char16_t* w = reinterpret_cast<char16_t*>(out.data());
    for (; i < n; ++i)
        w[i] = LATIN1_LOWER[w[i]];
    return out;
}

namespace {

// lower_is() from the first character beyond Latin-1, at i in s and j in
// lowered. Only two characters have a full lower case other than their
// simple one in the root locale: U+0130 becomes two units, and the sigma
// depends on its neighbours.
Q_NEVER_INLINE bool lower_is_from(const QString& s, const QString& lowered, qsizetype i, qsizetype j)
{
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    const char16_t* want = reinterpret_cast<const char16_t*>(lowered.utf16());
    const qsizetype n = s.size();
    const qsizetype m = lowered.size();
    while (i < n) {
        if (in[i] < 0x100) {
            if (j == m || LATIN1_LOWER[in[i]] != want[j])
                return false;
            ++i;
            ++j;
            continue;
        }
        UChar32 c;
        U16_NEXT(in, i, n, c);
        if (c == 0x03A3) {
            // Either sigma may be due here; the whole text decides.
            if (j == m || (want[j] != u'\u03C3' && want[j] != u'\u03C2'))
                return false;
            return lower(s) == lowered;
        }
        char16_t units[2];
        int count = 0;
        if (c == 0x0130) {
            units[count++] = u'i';
            units[count++] = u'\u0307';
        } else {
            const UChar32 l = u_tolower(c);
            if (U_IS_BMP(l)) {
                units[count++] = char16_t(l);
            } else {
                units[count++] = U16_LEAD(l);
                units[count++] = U16_TRAIL(l);
            }
        }
        if (m - j < count || units[0] != want[j] || (count == 2 && units[1] != want[j + 1]))
            return false;
        j += count;
    }
    return j == m;
}

} // namespace

bool lower_is(const QString& s, const QString& lowered)
{
    // Compared character by character, so that a name is ruled out at its
    // first differing character without lower-casing the rest of it. Each
    // Latin-1 character gives one unit, as most names' characters do.
    const char16_t* in = reinterpret_cast<const char16_t*>(s.utf16());
    const char16_t* want = reinterpret_cast<const char16_t*>(lowered.utf16());
    const qsizetype n = s.size();
    qsizetype i = 0;
    for (; i < n && in[i] < 0x100; ++i) {
        if (i == lowered.size() || LATIN1_LOWER[in[i]] != want[i])
            return false;
    }
    return i == n ? n == lowered.size() : lower_is_from(s, lowered, i, i);
}

QString normalise_name(const QString& typed)
{
    const QString trimmed = trim(typed);
    const std::u32string cps = code_points(trimmed);
    QString out;
    out.reserve(trimmed.size() + 4);
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        QString one;
        append_code_point(one, c);
        const bool after_cased = i > 0 && is_cased(cps[i - 1]);
        if (!after_cased) {
            out += map_case(to_title, u(one), int32_t(one.size()));
        } else if (c == U'\u03A3') {
            out += final_sigma_at(cps, i) ? QChar(u'\u03C2') : QChar(u'\u03C3');
        } else {
            out += map_case(to_lower, u(one), int32_t(one.size()));
        }
    }
    return out;
}

std::optional<qint64> parse_whole_number(const QString& s)
{
    const std::u32string cps = code_points(trim(s));
    size_t i = 0;
    bool negative = false;
    if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) {
        negative = cps[i] == U'-';
        ++i;
    }
    if (i == cps.size())
        return std::nullopt;

    // Accumulate as a negative number: its range holds the 64-bit minimum.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    qint64 value = 0;
    bool previous_was_digit = false;
    for (; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == U'_') {
            if (!previous_was_digit || i + 1 == cps.size())
                return std::nullopt;
            previous_was_digit = false;
            continue;
        }
        if (u_charType(UChar32(c)) != U_DECIMAL_DIGIT_NUMBER)
            return std::nullopt;
        const int digit = u_charDigitValue(UChar32(c));
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
        previous_was_digit = true;
    }
    if (!previous_was_digit)
        return std::nullopt;
    if (negative)
        return value;
    if (value == min)
        return std::nullopt;
    return -value;
}

int compare_code_points(const QString& a, const QString& b)
{
    // UTF-16 order is code-point order except where a surrogate pair meets
    // a unit from U+E000 up, which the weights mend.
    const qsizetype i = first_difference(reinterpret_cast<const char16_t*>(a.utf16()),
                                         reinterpret_cast<const char16_t*>(b.utf16()), std::min(a.size(), b.size()));
    const int x = weight(a, i);
    const int y = weight(b, i);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void sort_code_points(QStringList& names)
{
    std::sort(names.begin(), names.end(), code_point_less);
}

namespace {

bool less_from(QStringView a, QStringView b, qsizetype from)
{
    const qsizetype i =
        from + first_difference(a.utf16() + from, b.utf16() + from, std::min(a.size(), b.size()) - from);
    return weight(a, i) < weight(b, i);
}

// Multikey quicksort: the texts in [begin, end) are equal in their first
// `depth` units. They are split by the unit at `depth` into those below, at
// and above a pivot; those at it go on at the next unit. The two smaller
// parts go to recursion, which so goes no deeper than the logarithm of the
// count, and the largest to the loop.
void sort_from(TaggedText* begin, TaggedText* end, qsizetype depth, bool equal_so_far)
{
    for (;;) {
        const qsizetype n = end - begin;
        if (n < 16) {
            // An empty part may begin at no element at all: no begin + 1 there.
            if (n < 2)
                return;
            for (TaggedText* i = begin + 1; i < end; ++i) {
                for (TaggedText* j = i; j > begin && less_from(j->text, (j - 1)->text, depth); --j)
                    std::swap(*j, *(j - 1));
            }
            return;
        }
        // Texts that were equal so far may share a longer beginning: skip
        // it at once.
        if (equal_so_far) {
            qsizetype common = begin->text.size();
            for (const TaggedText* i = begin + 1; i < end && common > depth; ++i) {
                const QStringView t = i->text;
                common = depth + first_difference(begin->text.utf16() + depth, t.utf16() + depth,
                                                  std::min(common, t.size()) - depth);
            }
            depth = std::max(depth, common);
        }
        const int a = weight(begin->text, depth);
        const int b = weight(begin[n / 2].text, depth);
        const int c = weight(end[-1].text, depth);
        const int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        TaggedText* below = begin;
        TaggedText* above = end;
        for (TaggedText* i = begin; i < above;) {
            const int w = weight(i->text, depth);
            if (w < pivot)
                std::swap(*below++, *i++);
            else if (w > pivot)
                std::swap(*i, *--above);
            else
                ++i;
        }
        struct Part {
            TaggedText* begin;
            TaggedText* end;
            qsizetype depth;
            bool equal;
        };
        // Texts that all end here are equal: nothing left to order.
        Part parts[] = {{begin, below, depth, false},
                        {below, pivot < 0 ? below : above, depth + 1, true},
                        {above, end, depth, false}};
        std::sort(std::begin(parts), std::end(parts),
                  [](const Part& x, const Part& y) { return x.end - x.begin < y.end - y.begin; });
        sort_from(parts[0].begin, parts[0].end, parts[0].depth, parts[0].equal);
        sort_from(parts[1].begin, parts[1].end, parts[1].depth, parts[1].equal);
        begin = parts[2].begin;
        end = parts[2].end;
        depth = parts[2].depth;
        equal_so_far = parts[2].equal;
    }
}

} // namespace

void sort_code_points(QList<TaggedText>& texts)
{
    sort_from(texts.data(), texts.data() + texts.size(), 0, true);
}

QStringList lines(const QString& s)
{
    QStringList found;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        // Every character that breaks a line is in the BMP.
        const auto kind = ULineBreak(u_getIntPropertyValue(s.at(i).unicode(), UCHAR_LINE_BREAK));
        if (kind != U_LB_MANDATORY_BREAK && kind != U_LB_CARRIAGE_RETURN && kind != U_LB_LINE_FEED &&
            kind != U_LB_NEXT_LINE)
            continue;
        found.append(s.mid(start, i - start));
        if (kind == U_LB_CARRIAGE_RETURN && i + 1 < s.size() && s.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    found.append(s.mid(start));
    return found;
}

} // namespace text
