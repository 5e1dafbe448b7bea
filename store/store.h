#pragma once

#include "platform/error.h"
#include "store/bestand.h"
#include "store/data_folder.h"

#include <QDate>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace store {

// The one failure the store reports: a data file that could not be written,
// with the platform's text for it.
class StoreError : public platform::Error {
public:
    using platform::Error::Error;
};

// Reads the data file. Never fails: a missing or unreadable file gives an
// empty map.
Bestand load();

// Replaces the data file with the map, atomically: the old file stays whole
// until the new one is complete. A file whose content is no inventory is
// first kept beside it as bestand.json.unlesbar-<time>; a file that cannot
// be opened or read in full is left as it is. Throws StoreError.
//
// Every writer of the data file (save, modify, replace_whole) keeps, before
// the first change of a day, a copy of the inventory as it was:
// Sicherung/bestand-YYYY-MM-DD.json in the data folder, the copies of the
// last 14 days. A copy that cannot be made does not stop the change; it is
// reported in one line on standard output.
void save(const Bestand& bestand);

// Read-change-write, used for every change that a window makes: reads the
// file as it is now, applies the change and writes the result, all under
// the data folder's lock file, so that nothing another window or another
// copy of the program wrote in the meantime is lost. When the change gives
// false, nothing is written. Gives the map as it stands afterwards.
// Throws StoreError, also when the file cannot be opened or read in full:
// the change is then not applied. A change that throws leaves the file
// alone.
Bestand modify(const std::function<bool(Bestand&)>& change);

// What modify() does with a data file whose content is no inventory.
enum class IfUnreadable {
    SetAside, // the change starts from an empty map; the file is kept beside it, as save() keeps it
    Refuse,   // throws StoreError and leaves the file alone: the change needs what it held
};

struct Modified {
    Bestand bestand;                  // as it stands afterwards
    std::optional<QString> set_aside; // where this change kept an unreadable data file
};

// As above, and says where an unreadable data file went.
Modified modify(const std::function<bool(Bestand&)>& change, IfUnreadable if_unreadable);

// Replaces the data file whole with bytes that another program wrote, which
// keep that program's modification time; used by the import. The file it
// replaces stays beside it as bestand.json.vor-import until the next
// replacement. The new file is complete before anything is replaced, so a
// failure leaves the data file and the kept copy as they were. Creates the
// data folder when it is missing. Under the lock. Throws StoreError.
void replace_whole(const QByteArray& bytes, std::filesystem::file_time_type modified);

// Holds the data folder's lock file for as long as it lives, for every
// writer of the data file (the import replaces it whole).
class WriteLock {
public:
    WriteLock(); // throws StoreError
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

namespace testing {

enum class ReadStep { Open, Read };

// Lets tests make the opening or the reading of the data file fail as the
// system would, with the text that it gives; nothing lets the step go on.
// An empty function restores the real behaviour.
void set_read_failure(std::function<std::optional<QString>(ReadStep)> failure);

// The day that the daily copy is named after, instead of the clock's. An
// empty function restores the clock.
void set_today(std::function<QDate()> today);

} // namespace testing

} // namespace store
