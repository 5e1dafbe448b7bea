#pragma once

#include <QString>
#include <QStringList>

// POSIX only: starting the very file that a descriptor holds.
namespace platform {

// Starts the file open as `file` (a descriptor of any kind, O_PATH too) with
// `arguments` as a process of its own that outlives this one, in a session of
// its own, without waiting for it; `name` is its argv[0] and names it in
// messages. It gets standard input from /dev/null, this process's standard
// output and error, and no other descriptor but its own file. Throws
// PlatformError when it cannot start.
void start_file_detached(int file, const QString& name, const QStringList& arguments);

} // namespace platform
