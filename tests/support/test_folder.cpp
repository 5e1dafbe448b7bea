#include "support/test_folder.h"

#include "store/store.h"

#include <QDir>
#include <QFile>
#include <QTest>

TestFolder::TestFolder()
{
    qputenv("APPDATA", m_dir.path().toUtf8());
    if (const auto failure = store::prepare_data_folder())
        qFatal("cannot prepare the data folder: %s", qUtf8Printable(*failure));
}

QString TestFolder::data_folder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Lorvu"));
}

QString TestFolder::db_file() const
{
    return QDir(data_folder()).filePath(QStringLiteral("bestand.json"));
}

void TestFolder::write_db(const QByteArray& bytes) const
{
    QFile file(db_file());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qUtf8Printable(db_file()));
}

QByteArray TestFolder::read_db() const
{
    QFile file(db_file());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestFolder::write_items(const QList<store::Item>& items) const
{
    store::Bestand bestand;
    for (const store::Item& item : items)
        bestand.store(item);
    store::save(bestand);
}
