#pragma once

#include "store/bestand.h"
#include "store/store.h"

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

// A private APPDATA on a file system of its own with little room (a tmpfs
// mounted for the test), whose data folder can be filled up to the last
// byte. Mounting needs the right to, and Linux; without, available() is false.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return m_mounted; }
    QString data_folder() const;
    // Takes all room that is left with a file in the data folder, except
    // about keep bytes.
    void fill(qint64 keep = 0) const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

// While it lives, opening or reading the data file fails at `step` with
// `text`, as when another program holds the file.
class FailingRead {
public:
    FailingRead(store::testing::ReadStep step, const QString& text);
    ~FailingRead();
    FailingRead(const FailingRead&) = delete;
    FailingRead& operator=(const FailingRead&) = delete;
};
