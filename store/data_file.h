#pragma once

#include "platform/system.h"
#include "store/bestand.h"

#include <QByteArray>

#include <optional>

// The data file's format: one JSON object, one member per item.
namespace store::data_file {

// Gives nothing when the bytes are not an inventory: not UTF-8, a
// byte-order mark, not exactly one JSON object, an item that is no object
// or lacks "ist" or "soll", or a count that is no 64-bit whole number.
std::optional<Bestand> parse(const QByteArray& bytes);

// The same verdict as parse(), without building the map.
bool is_inventory(const QByteArray& bytes);

// Four-space indentation, ASCII only (everything else escaped), no line
// end after the closing brace; an empty map is "{}".
QByteArray serialise(const Bestand& bestand, platform::LineEnd line_end = platform::native_line_end());

namespace testing {

// The readers that parse() tries in turn, each going on after the last item
// that the one before it read: the layout as written, the same items with
// any white space, and the general scanner.
enum class Reader { WrittenLayout, AnyLayout, Scanner };

// The reader that read the bytes to their end, or nothing when the bytes
// are no inventory.
std::optional<Reader> finishing_reader(const QByteArray& bytes);

// What the general scanner alone makes of the bytes.
std::optional<Bestand> parse_by_scanner(const QByteArray& bytes);

} // namespace testing

} // namespace store::data_file
