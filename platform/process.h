#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Starts `program` with `arguments` as a process of its own that outlives
// this one, without waiting for it. Throws PlatformError when it cannot start.
void start_detached(const QString& program, const QStringList& arguments);

// Ends this process at once with `status`: no destructors, no exit handlers,
// no window closes in order. Standard output is flushed first.
[[noreturn]] void end_process_now(int status);

} // namespace platform
