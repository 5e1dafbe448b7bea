#include "store/shopping_list_file.h"

#include "platform/file_io.h"
#include "store/data_folder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace store::einkaufszettel {

QString folder()
{
    return QDir::toNativeSeparators(QDir(store::appdata_root()).filePath(u"lorvu"_s));
}

QString dateipfad()
{
    return QDir::toNativeSeparators(QDir(folder()).filePath(u"Einkaufszettel.txt"_s));
}

QString datum(const QDate& date)
{
    return u"%1.%2.%3"_s.arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QByteArray content(const QDate& date, const QList<Fehlmenge>& rows, const QList<ZusatzArtikel>& extras,
                   platform::LineEnd line_end)
{
    const QByteArray eol = platform::line_end_text(line_end);
    QByteArray out;
    out += (u"Einkaufszettel vom "_s + datum(date)).toUtf8() + eol;
    out += QByteArray(30, '-') + eol;
    out += eol;
    for (const Fehlmenge& row : rows)
        out += QByteArray::number(row.fehlmenge) + ' ' + row.name.toUtf8() + eol;
    for (const ZusatzArtikel& extra : extras)
        out += extra.menge.toUtf8() + ' ' + extra.name.toUtf8() + eol;
    return out;
}

std::optional<QString> write(const QString& path, const QByteArray& bytes)
{
    try {
        platform::create_folder(QFileInfo(path).path());
        // Whole or not at all: a crash mid-write leaves the last list.
        platform::replace_file(path, bytes);
    } catch (const platform::PlatformError& e) {
        return e.text();
    }
    return std::nullopt;
}

} // namespace store::einkaufszettel
