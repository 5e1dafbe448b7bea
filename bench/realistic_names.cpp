/*
 * Turns an index into an item name by arithmetic on constant word lists, so the same index gives
 * the same name in each run, and fills inventories with such names. The index is split into
 * positions in the lists: German names go through a precomputed order of qualifier and size pairs,
 * the Cyrillic, Greek and Chinese ones through repeated remainder and division, and an emoji name
 * wraps a German one. Both inventory builders visit the indices in scattered order and derive the
 * two counts from the index too. Adding, removing or moving a word therefore changes which name an
 * index gives, and the list lengths set how far names stay distinct.
 */
#include "realistic_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace bench {
namespace {

// Picked by i % 60, so the first 60 names are these words alone.
const QString PRODUCTS[] = {
    u"Äpfel"_s,
    u"Bananen"_s,
    u"Birnen"_s,
    u"Kartoffeln"_s,
    u"Zwiebeln"_s,
    u"Möhren"_s,
    u"Tomaten"_s,
    u"Gurken"_s,
    u"Paprika"_s,
    u"Zitronen"_s,
    u"Kaffee"_s,
    u"Kaffeefilter"_s,
    u"Tee"_s,
    u"Kakao"_s,
    u"Milch"_s,
    u"Hafermilch"_s,
    u"Butter"_s,
    u"Joghurt"_s,
    u"Frischkäse"_s,
    u"Käse"_s,
    u"Eier"_s,
    u"Mehl"_s,
    u"Zucker"_s,
    u"Salz"_s,
    u"Reis"_s,
    u"Nudeln"_s,
    u"Haferflocken"_s,
    u"Müsli"_s,
    u"Brot"_s,
    u"Knäckebrot"_s,
    u"Marmelade"_s,
    u"Honig"_s,
    u"Senf"_s,
    u"Ketchup"_s,
    u"Olivenöl"_s,
    u"Sonnenblumenöl"_s,
    u"Essig"_s,
    u"Gewürzgurken"_s,
    u"Thunfisch"_s,
    u"Erbsen"_s,
    u"Linsen"_s,
    u"Kichererbsen"_s,
    u"Spülmittel"_s,
    u"Geschirrspültabs"_s,
    u"Waschmittel"_s,
    u"Weichspüler"_s,
    u"Toilettenpapier"_s,
    u"Küchenrolle"_s,
    u"Taschentücher"_s,
    u"Müllbeutel"_s,
    u"Zahnpasta"_s,
    u"Duschgel"_s,
    u"Shampoo"_s,
    u"Seife"_s,
    u"Batterien"_s,
    u"Glühbirnen"_s,
    u"Frischhaltefolie"_s,
    u"Backpapier"_s,
    u"Alufolie"_s,
    u"Spülschwämme"_s,
};

// Each list begins with nothing; a name is a product with some of the rest.
const QString PREFIXES[] = {
    QString(),      u"Bio-"_s,   u"Bio "_s,      u"Frische "_s, u"Große "_s,
    u"Günstige "_s, u"Extra "_s, u"Vollkorn-"_s, u"Kleine "_s,  u"Feine "_s,
};

// Qualifiers and sizes bring their own leading blank and prefixes their trailing blank or hyphen,
// so the parts are joined without separators and an empty entry leaves no stray blank.
const QString QUALIFIERS[] = {
    QString(),         u" mild"_s,           u" fein"_s,         u" grob"_s,
    u" natur"_s,       u" ungesüßt"_s,       u" laktosefrei"_s,  u" für Allergiker"_s,
    u" sensitiv"_s,    u" Vorratspackung"_s, u" im Glas"_s,      u" aus der Region"_s,
    u" tiefgekühlt"_s, u" extra stark"_s,    u" ohne Zusätze"_s, u" Familienpackung"_s,
};

const QString SIZES[] = {
    QString(),       u" 250 g"_s,    u" 500 g"_s,      u" 1 kg"_s,     u" 1 l"_s,       u" 1,5 l"_s,
    u" 6 × 1,5 l"_s, u" 10 Stück"_s, u" (4 Rollen)"_s, u" 3er-Pack"_s, u" 2 × 500 g"_s, u" 200 ml"_s,
};

constexpr int PRODUCT_COUNT = int(std::size(PRODUCTS));
constexpr int QUALIFIER_COUNT = int(std::size(QUALIFIERS));
constexpr int SIZE_COUNT = int(std::size(SIZES));
// 60 products × 10 prefixes × 16 qualifiers × 12 sizes: the number of distinct names the header
// promises. A changed list length stops the build here until that limit is revised.
static_assert(PRODUCT_COUNT * std::size(PREFIXES) * QUALIFIER_COUNT * SIZE_COUNT == 115'200);

// The pairs of qualifier and size in the order in which names use them:
// neither first, then two with one of the two for each with both, until
// those with one run out.
const std::array<std::pair<int, int>, QUALIFIER_COUNT* SIZE_COUNT> PAIRS = [] {
    std::array<std::pair<int, int>, QUALIFIER_COUNT * SIZE_COUNT> singles{};
    std::array<std::pair<int, int>, QUALIFIER_COUNT * SIZE_COUNT> both{};
    size_t single_count = 0;
    size_t both_count = 0;
    // Sizes and qualifiers alternate, {0, 1}, {1, 0}, {0, 2} and so on up to 11; then only
    // qualifiers 12 to 15 are left. That makes 26 pairs.
    for (int k = 1; k < std::max(QUALIFIER_COUNT, SIZE_COUNT); ++k) {
        if (k < SIZE_COUNT)
            singles[single_count++] = {0, k};
        if (k < QUALIFIER_COUNT)
            singles[single_count++] = {k, 0};
    }
    // For each size the qualifier is rotated by s, so neighbouring sizes do not start with the
    // same one. The remainder runs over 0 to 14 and the + 1 keeps index 0, the empty qualifier,
    // out: s = 1 gives 3, 4, ... 15, 1, 2. Each of the 15 × 11 = 165 pairs occurs once.
    for (int s = 1; s < SIZE_COUNT; ++s) {
        for (int q = 1; q < QUALIFIER_COUNT; ++q)
            both[both_count++] = {(q + s) % (QUALIFIER_COUNT - 1) + 1, s};
    }
    std::array<std::pair<int, int>, QUALIFIER_COUNT * SIZE_COUNT> pairs{};
    size_t next = 0;
    size_t s = 0;
    size_t b = 0;
    pairs[next++] = {0, 0};
    // 1 + 26 + 165 = 192 fills the array exactly. The singles run out after 13 rounds, and the
    // remaining 152 full pairs follow one after another.
    while (s < single_count || b < both_count) {
        for (int k = 0; k < 2 && s < single_count; ++k)
            pairs[next++] = singles[s++];
        if (b < both_count)
            pairs[next++] = both[b++];
    }
    return pairs;
}();

// Per script: 20 products, 12 qualifiers, 12 sizes, 8 prefixes, each list
// beginning with nothing but the products.
struct Words {
    std::array<const char16_t*, 20> products;
    std::array<const char16_t*, 12> qualifiers;
    std::array<const char16_t*, 12> sizes;
    std::array<const char16_t*, 8> prefixes;
};

const Words CYRILLIC = {
    {u"Молоко", u"Хлеб", u"Масло",  u"Сыр",       u"Яйца", u"Сахар",   u"Соль",     u"Мука",   u"Рис",  u"Гречка",
     u"Чай",    u"Кофе", u"Яблоки", u"Картофель", u"Лук",  u"Морковь", u"Помидоры", u"Огурцы", u"Мыло", u"Шампунь"},
    {u"", u" свежий", u" органический", u" без лактозы", u" цельнозерновой", u" мелкий", u" крупный", u" домашний",
     u" нежирный", u" сладкий", u" острый", u" в банке"},
    {u"", u" 250 г", u" 500 г", u" 1 кг", u" 1 л", u" 1,5 л", u" 6 × 1,5 л", u" 10 шт.", u" (4 рулона)", u" 3 шт.",
     u" 2 × 500 г", u" 200 мл"},
    {u"", u"Био ", u"Эко ", u"Большой ", u"Мини ", u"Лучший ", u"Дешёвый ", u"Фермерский "},
};

const Words GREEK = {
    {u"Γάλα",      u"Ψωμί",   u"Βούτυρο",   u"Τυρί",     u"Αυγά",    u"Ζάχαρη",  u"Αλάτι",
     u"Αλεύρι",    u"Ρύζι",   u"Μακαρόνια", u"Τσάι",     u"Καφές",   u"Μήλα",    u"Πατάτες",
     u"Κρεμμύδια", u"Καρότα", u"Ντομάτες",  u"Αγγούρια", u"Σαπούνι", u"Σαμπουάν"},
    {u"", u" φρέσκο", u" βιολογικό", u" χωρίς λακτόζη", u" ολικής αλέσεως", u" ψιλό", u" χοντρό", u" σπιτικό",
     u" ελαφρύ", u" γλυκό", u" πικάντικο", u" σε βάζο"},
    {u"", u" 250 γρ.", u" 500 γρ.", u" 1 κιλό", u" 1 λίτρο", u" 1,5 λίτρο", u" 6 × 1,5 λίτρο", u" 10 τεμ.",
     u" (4 ρολά)", u" 3 τεμ.", u" 2 × 500 γρ.", u" 200 ml"},
    {u"", u"Βιο ", u"Νέο ", u"Μεγάλο ", u"Μικρό ", u"Οικονομικό ", u"Εξαιρετικό ", u"Ελληνικό "},
};

const Words CJK = {
    {u"牛奶", u"面包", u"黄油", u"奶酪", u"鸡蛋", u"白糖",   u"食盐",   u"面粉", u"大米", u"面条",
     u"绿茶", u"咖啡", u"苹果", u"土豆", u"洋葱", u"胡萝卜", u"西红柿", u"黄瓜", u"肥皂", u"洗发水"},
    {u"", u"（新鲜）", u"（有机）", u"（无乳糖）", u"（全麦）", u"（细）", u"（粗）", u"（家庭装）", u"（低脂）",
     u"（甜）", u"（辣）", u"（罐装）"},
    {u"", u" 250克", u" 500克", u" 1公斤", u" 1升", u" 1.5升", u" 6×1.5升", u" 10个", u" 4卷", u" 3件装", u" 2×500克",
     u" 200毫升"},
    {u"", u"进口", u"本地", u"精选", u"特价", u"优质", u"天然", u"经济装"},
};

// Strings rather than single characters, because most of these emoji take two UTF-16 units.
const char16_t* const EMOJI[] = {u"🍎",    u"🥛", u"🍞", u"🧀", u"🥚", u"🍚",    u"🍝",    u"☕", u"🍵", u"🥔",
                                 u"🧅", u"🥕", u"🍅", u"🥒", u"🧼", u"🧴", u"🧻", u"🍌", u"🍐", u"🍋"};

// Reads i as a number with mixed bases 20, 12, 12 and 8, lowest digit first. With the Chinese
// words, i = 3140 gives product 0, then 157 % 12 = 1, 13 % 12 = 1 and prefix 1: "进口牛奶（新鲜） 250克".
// From 20 × 12 × 12 × 8 = 23,040 on, the names repeat.
QString words_name(const Words& words, int i)
{
    // Each call uses up one digit of i, which is captured by reference, so the order of the calls
    // decides which list changes fastest. The product is picked first although the prefix stands
    // in front of it.
    const auto pick = [&i](const auto& list) {
        const auto* word = list[size_t(i % int(list.size()))];
        i /= int(list.size());
        return QString::fromUtf16(word);
    };
    const QString product = pick(words.products);
    const QString qualifier = pick(words.qualifiers);
    const QString size = pick(words.sizes);
    return pick(words.prefixes) + product + qualifier + size;
}

} // namespace

QString script_name(Script script, int i)
{
    switch (script) {
    case Script::Latin:
        return realistic_name(i);
    case Script::Cyrillic:
        return words_name(CYRILLIC, i);
    case Script::Greek:
        return words_name(GREEK, i);
    case Script::Cjk:
        return words_name(CJK, i);
    case Script::Emoji:
        break;
    }
    // The emoji changes fastest: 0 to 19 are all "Äpfel" behind different emoji, and 21 is the
    // second emoji with "Bananen".
    const int emoji_count = int(std::size(EMOJI));
    return QString::fromUtf16(EMOJI[i % emoji_count]) + u' ' + realistic_name(i / emoji_count);
}

// The items are collected in a list first, because the one that must come last is known only after
// the loop. Names stay distinct up to n = 5 × 23,040 = 115,200, provided n is no multiple of 7919.
store::Bestand mixed_script_bestand(int n, Script last)
{
    QList<store::Item> items;
    items.reserve(n);
    qsizetype last_of_script = -1;
    for (int i = 0; i < n; ++i) {
        const int k = int((qint64(i) * 7919) % n);
        // The remainder of k chooses the script and the quotient the name within it, so each
        // script uses its own indices from 0 without gaps: k = 7919 is emoji name 1583.
        const auto script = Script(k % SCRIPT_COUNT);
        items.append({script_name(script, k / SCRIPT_COUNT), (k * 37) % 23 - 2, 5 + k % 20});
        if (script == last)
            last_of_script = i;
    }
    // The others keep their order. When n is too small for the script to occur, the index is still
    // -1 and the order stays as it is.
    if (last_of_script >= 0)
        items.move(last_of_script, items.size() - 1);
    store::Bestand bestand;
    bestand.reserve(n);
    for (const store::Item& item : items)
        bestand.store(item);
    return bestand;
}

// Valid for i from 0 to 115,199; at 115,200 the prefix index would be 10, past the end of its
// list. For example, 60 is step 1 with the pair {0, 1}, "Äpfel 250 g", and 11,520 is step 192, the
// first with a prefix: "Bio-Äpfel".
QString realistic_name(int i)
{
    // Every product first on its own, then with a qualifier or a size, then
    // with both, and only then with a prefix as well.
    const QString& product = PRODUCTS[i % PRODUCT_COUNT];
    const int step = i / PRODUCT_COUNT;
    const auto [qualifier, size] = PAIRS[size_t(step % (QUALIFIER_COUNT * SIZE_COUNT))];
    const QString& prefix = PREFIXES[step / (QUALIFIER_COUNT * SIZE_COUNT)];
    return prefix + product + QUALIFIERS[qualifier] + SIZES[size];
}

store::Bestand realistic_bestand(int n)
{
    // Entered in an order unrelated to the names' (7919 is a prime).
    store::Bestand bestand;
    bestand.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Visits each k below n once unless n is a multiple of 7919; with n = 7919 itself, k would
        // be 0 throughout. The product is formed in 64 bits because an int would overflow from i =
        // 271,182 on.
        const int k = int((qint64(i) * 7919) % n);
        // The first count runs from -2 to 20, so negative stock occurs as well, and the second
        // from 5 to 24; k = 1 gives 12 and 6.
        bestand.store({realistic_name(k), (k * 37) % 23 - 2, 5 + k % 20});
    }
    return bestand;
}

} // namespace bench
