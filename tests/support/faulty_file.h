#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A file on a small file system of its own (FUSE, served by a thread of the
// test) whose reads give its first `good_bytes` bytes and then fail with
// EIO, as a disk does at a bad sector: the system's own short read and I/O
// error, below every layer of the program. Mounting needs the right to, and
// Linux; without, available() is false.
class FaultyFile {
public:
    FaultyFile(const QByteArray& content, qint64 good_bytes);
    ~FaultyFile();
    FaultyFile(const FaultyFile&) = delete;
    FaultyFile& operator=(const FaultyFile&) = delete;

    bool available() const { return m_server != nullptr; }
    QString path() const;

    struct Server;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Server> m_server;
};
