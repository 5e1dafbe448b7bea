#include "platform/command_line.h"

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

QString quoted(const QString& argument)
{
    const bool plain = !argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t') &&
                       !argument.contains(u'\n') && !argument.contains(u'\v') && !argument.contains(u'"');
    if (plain)
        return argument;
    QString out = u"\""_s;
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"')
            out += QString(backslashes * 2 + 1, u'\\'); // the run doubled, then the quote's own escape
        else
            out += QString(backslashes, u'\\');
        backslashes = 0;
        out += c;
    }
    out += QString(backslashes * 2, u'\\'); // before the closing quote
    out += u'"';
    return out;
}

} // namespace

QString windows_command_line(const QStringList& arguments)
{
    QStringList parts;
    parts.reserve(arguments.size());
    for (const QString& argument : arguments)
        parts.append(quoted(argument));
    return parts.join(u' ');
}

} // namespace platform
