#pragma once

#include "store/bestand.h"

#include <QString>

namespace bench {

// Household item names as a user types them: German, many with umlauts,
// some long, with sizes and packs; about four in ten are too wide for a
// booking button. Distinct for i below 115,200; neighbouring i give
// unrelated names, so the file order is far from the sorted one.
QString realistic_name(int i);

// n items named so, in that order, with small varied counts.
store::Bestand realistic_bestand(int n);

} // namespace bench
