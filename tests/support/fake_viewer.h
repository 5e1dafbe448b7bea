#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

#include <optional>

// A recording "xdg-open" alone on PATH for as long as it lives: it writes
// the number of its arguments and the arguments themselves to a file, then
// ends with the given exit status. PATH is restored afterwards.
class FakeViewer {
public:
    enum class Command { Recording, Missing, NotExecutable };

    explicit FakeViewer(Command command = Command::Recording, int exit_status = 0, const char* delay = "0")
        : m_old_path(qgetenv("PATH"))
    {
        const QString script = QDir(m_dir.path()).filePath(QStringLiteral("xdg-open"));
        if (command != Command::Missing) {
            QFile file(script);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qUtf8Printable(script));
            // PATH holds nothing else, so every other command is named in full.
            file.write("#!/bin/sh\n"
                       "/bin/sleep " +
                       QByteArray(delay) +
                       "\n"
                       "{ printf '%s\\n' \"$#\"; printf '%s\\0' \"$@\"; } > '" +
                       QFile::encodeName(record_file()) + "'\nexit " + QByteArray::number(exit_status) + "\n");
            file.close();
            if (command == Command::Recording)
                file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    ~FakeViewer() { qputenv("PATH", m_old_path); }
    FakeViewer(const FakeViewer&) = delete;
    FakeViewer& operator=(const FakeViewer&) = delete;

    QString record_file() const { return QDir(m_dir.path()).filePath(QStringLiteral("record")); }
    bool ran() const { return QFile::exists(record_file()); }

    // The arguments of the last run, nothing when it did not run.
    std::optional<QStringList> arguments() const
    {
        QFile file(record_file());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const int count = file.readLine().trimmed().toInt();
        const QList<QByteArray> parts = file.readAll().split('\0');
        QStringList args;
        for (int i = 0; i < count && i < parts.size(); ++i)
            args << QString::fromUtf8(parts[i]);
        return args;
    }

private:
    QByteArray m_old_path;
    QTemporaryDir m_dir;
};
