#include "realistic_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace bench {
namespace {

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
static_assert(PRODUCT_COUNT * std::size(PREFIXES) * QUALIFIER_COUNT * SIZE_COUNT == 115'200);

// The pairs of qualifier and size in the order in which names use them:
// neither first, then two with one of the two for each with both, until
// those with one run out.
const std::array<std::pair<int, int>, QUALIFIER_COUNT* SIZE_COUNT> PAIRS = [] {
    std::array<std::pair<int, int>, QUALIFIER_COUNT * SIZE_COUNT> singles{};
    std::array<std::pair<int, int>, QUALIFIER_COUNT * SIZE_COUNT> both{};
    size_t single_count = 0;
    size_t both_count = 0;
    for (int k = 1; k < std::max(QUALIFIER_COUNT, SIZE_COUNT); ++k) {
        if (k < SIZE_COUNT)
            singles[single_count++] = {0, k};
        if (k < QUALIFIER_COUNT)
            singles[single_count++] = {k, 0};
    }
    for (int s = 1; s < SIZE_COUNT; ++s) {
        for (int q = 1; q < QUALIFIER_COUNT; ++q)
            both[both_count++] = {(q + s) % (QUALIFIER_COUNT - 1) + 1, s};
    }
    std::array<std::pair<int, int>, QUALIFIER_COUNT * SIZE_COUNT> pairs{};
    size_t next = 0;
    size_t s = 0;
    size_t b = 0;
    pairs[next++] = {0, 0};
    while (s < single_count || b < both_count) {
        for (int k = 0; k < 2 && s < single_count; ++k)
            pairs[next++] = singles[s++];
        if (b < both_count)
            pairs[next++] = both[b++];
    }
    return pairs;
}();

} // namespace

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
        const int k = int((qint64(i) * 7919) % n);
        bestand.store({realistic_name(k), (k * 37) % 23 - 2, 5 + k % 20});
    }
    return bestand;
}

} // namespace bench
