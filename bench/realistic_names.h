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

// Names in the scripts of other households: Latin (as above), Cyrillic,
// Greek, Chinese, and an emoji in front of a German name. Distinct for i
// below 23,040 in each script.
enum class Script { Latin, Cyrillic, Greek, Cjk, Emoji };
constexpr int SCRIPT_COUNT = 5;
QString script_name(Script script, int i);

// n items whose names take the five scripts in turn, entered in an order
// unrelated to the names', the last one in the given script.
store::Bestand mixed_script_bestand(int n, Script last);

} // namespace bench
