#pragma once

#include "platform/system.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

// The shopping list file "Einkaufszettel.txt": a dated plain-text list,
// written anew at every export and never read back.
namespace store::einkaufszettel {

struct Fehlmenge {
    QString name;
    qint64 fehlmenge = 0;
};

struct ZusatzArtikel {
    QString name;
    QString menge;

    friend bool operator==(const ZusatzArtikel&, const ZusatzArtikel&) = default;
};

// The folder "lorvu", in lower case on every system: on Windows that is the
// data folder itself, elsewhere a folder of its own beside it.
QString folder();
// The folder joined with "Einkaufszettel.txt", with native separators.
QString dateipfad();

// A date as the list writes it: DD.MM.YYYY with leading zeros.
QString datum(const QDate& date);

// The date line, 30 hyphens, an empty line, then "{fehlmenge} {name}" per
// row and "{menge} {name}" per extra article; every line ends with the line
// end, and nothing else is added, trimmed or converted. UTF-8, no BOM.
QByteArray content(const QDate& date, const QList<Fehlmenge>& rows, const QList<ZusatzArtikel>& extras,
                   platform::LineEnd line_end = platform::native_line_end());

// Creates the file's folder with its parents when missing and replaces the
// file whole with the bytes, so that a crash mid-write leaves the old list.
// Gives the failure's text.
std::optional<QString> write(const QString& path, const QByteArray& bytes);

} // namespace store::einkaufszettel
