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
void start_bound_child(QProcess& process);

// Standard input and output carry bytes unchanged from here on (Windows
// translates line ends in text mode).
void use_binary_standard_streams();

// Ends this process at once with `status`: no destructors, no exit handlers,
// no window closes in order. Standard output is flushed first.
[[noreturn]] void end_process_now(int status);

} // namespace platform
