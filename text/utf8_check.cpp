#include "text/utf8_check.h"

#include "text/utf8.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace text {
namespace {

QString hex_bytes(const unsigned char* from, qsizetype count)
{
    QStringList parts;
    for (qsizetype k = 0; k < count; ++k)
        parts << u"%1"_s.arg(uint(from[k]), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

} // namespace

std::optional<QString> utf8_failure(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const text::Utf8Sequence sequence = text::utf8_sequence_at(p + i, n - i);
        if (sequence.complete()) {
            i += sequence.length;
            continue;
        }
        const int length = sequence.length;
        const int k = sequence.valid;
        if (length > 0 && i + k == n)
            return u"Die Datei ist nicht in UTF-8 kodiert (unvollständige Bytefolge %1 am Dateiende)."_s.arg(
                hex_bytes(p + i, k));
        // Show the sequence up to and including the byte that breaks it.
        const qsizetype shown = length > 0 ? k + 1 : 1;
        return u"Die Datei ist nicht in UTF-8 kodiert (ungültige Bytefolge %1 an Position %2)."_s.arg(
            hex_bytes(p + i, shown), QString::number(i));
    }
    return std::nullopt;
}

} // namespace text
