#pragma once

#include <QString>

#include <optional>

namespace store {

// Fixes appdata_path and DB_FILE and creates the data folder when nothing
// exists at its path. Gives an error text when start-up cannot go on: no
// APPDATA on Windows, or a folder that cannot be created. Something other
// than a folder at the path is no error here; every save then fails.
std::optional<QString> prepare_data_folder();

QString appdata_path();
QString db_file();

// The folder that APPDATA names; where APPDATA is unset (Linux), the
// user's XDG data folder. Empty when neither is known.
QString appdata_root();

} // namespace store
