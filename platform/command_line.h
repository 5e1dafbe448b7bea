#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Joins arguments into one Windows command line that the C runtime's and
// CommandLineToArgvW's rules split back into exactly these arguments:
// quotes around any argument that is empty or holds white space or a quote,
// a backslash before each quote inside, and backslashes doubled where they
// come before a quote.
QString windows_command_line(const QStringList& arguments);

} // namespace platform
