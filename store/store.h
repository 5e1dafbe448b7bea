#pragma once

#include "platform/error.h"
#include "store/bestand.h"
#include "store/data_folder.h"

#include <QString>

#include <functional>

namespace store {

// The one failure the store reports: a data file that could not be written,
// with the platform's text for it.
class StoreError : public lorvu::Error {
public:
    using lorvu::Error::Error;
};

// Reads the data file. Never fails: a missing or unreadable file gives an
// empty map.
Bestand load();

// Replaces the data file with the map, atomically: the old file stays whole
// until the new one is complete. A file that exists but cannot be read is
// first kept beside it as bestand.json.unlesbar-<time>. Throws StoreError.
void save(const Bestand& bestand);

// Read-change-write, used for every change that a window makes: reads the
// file as it is now, applies the change and writes the result, all under
// the data folder's lock file, so that nothing another window or another
// copy of the program wrote in the meantime is lost. When the change gives
// false, nothing is written. Gives the map as it stands afterwards.
// Throws StoreError; a change that throws leaves the file alone.
Bestand modify(const std::function<bool(Bestand&)>& change);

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

} // namespace store
