#pragma once

#include "store/bestand.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A private APPDATA for one test, with the data folder prepared in it.
class TestFolder {
public:
    TestFolder();

    QString appdata() const { return m_dir.path(); }
    QString data_folder() const;
    QString db_file() const;

    void write_db(const QByteArray& bytes) const;
    QByteArray read_db() const;
    void write_items(const QList<store::Item>& items) const;

private:
    QTemporaryDir m_dir;
};
