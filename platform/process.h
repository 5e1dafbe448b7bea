#pragma once

#include <QString>
#include <QStringList>

class QProcess;

namespace platform {

// Starts `program` with `arguments` as a process of its own that outlives
// this one, without waiting for it. Throws PlatformError when it cannot start.
void start_detached(const QString& program, const QStringList& arguments);

// Starts `process` as a child that ends when this process ends, however it
// ends: a helper must not outlive the program that waits for its answer.
// Its private memory is held to `memory_ceiling` bytes where the system
// enforces such a limit (a job's process limit on Windows, RLIMIT_DATA
// elsewhere); the caller watches it with memory_in_use() where it does not.
void start_bound_child(QProcess& process, qint64 memory_ceiling);

// The memory that process `id` takes now, in bytes (the larger of its
// resident pages and its private commit, where the system tells both), or
// -1 when it cannot be read.
qint64 memory_in_use(qint64 id);

// Standard input and output carry bytes unchanged from here on (Windows
// translates line ends in text mode).
void use_binary_standard_streams();

// Ends this process at once with `status`: no destructors, no exit handlers,
// no window closes in order. Standard output is flushed first.
[[noreturn]] void end_process_now(int status);

} // namespace platform
