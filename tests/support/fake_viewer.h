#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <optional>

namespace fake_viewer {

// The record that tests/record_arguments.cpp writes.
inline std::optional<QStringList> read_record(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const int count = file.readLine().trimmed().toInt();
    const QList<QByteArray> parts = file.readAll().split('\0');
    QStringList args;
    for (int i = 0; i < count && i < parts.size(); ++i)
        args << QString::fromUtf8(parts[i]);
    return args;
}

} // namespace fake_viewer

#ifdef Q_OS_WIN

// The desktop's default action for ".txt" files becomes a recording program
// for as long as this lives, through the user's own file classes, which the
// shell asks before the machine's. The old association comes back afterwards.
// The hand-off does not wait for the viewer, so the record is waited for.
// Exit status and delay only matter where the hand-off waits; not here.
class FakeViewer {
public:
    enum class Command { Recording, Missing, NotExecutable };

    explicit FakeViewer(Command command = Command::Recording, int /*exit_status*/ = 0, const char* /*delay*/ = "0")
        : m_classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes"), QSettings::NativeFormat)
    {
        m_old_class = m_classes.value(QStringLiteral(".txt/Default"));
        m_classes.setValue(QStringLiteral(".txt/Default"), PROG_ID);
        const QString program =
            command == Command::Recording
                ? QDir::toNativeSeparators(QFileInfo(QStringLiteral(RECORD_ARGUMENTS)).absoluteFilePath())
                : QDir::toNativeSeparators(QDir(m_dir.path()).filePath(QStringLiteral("fehlt.exe")));
        if (command != Command::Missing)
            m_classes.setValue(PROG_ID + QStringLiteral("/shell/open/command/Default"),
                               QStringLiteral("\"%1\" \"%2\" \"%3\"")
                                   .arg(program, QDir::toNativeSeparators(record_file()), QStringLiteral("%1")));
        m_classes.sync();
    }
    ~FakeViewer()
    {
        m_classes.remove(PROG_ID);
        if (m_old_class.isValid())
            m_classes.setValue(QStringLiteral(".txt/Default"), m_old_class);
        else
            m_classes.remove(QStringLiteral(".txt"));
    }
    FakeViewer(const FakeViewer&) = delete;
    FakeViewer& operator=(const FakeViewer&) = delete;

    QString record_file() const { return QDir(m_dir.path()).filePath(QStringLiteral("record")); }
    bool ran() const { return QFile::exists(record_file()); }

    // The arguments of the run, nothing when it did not run in time.
    std::optional<QStringList> arguments() const
    {
        QTest::qWaitFor([this] { return ran(); }, 20000);
        return fake_viewer::read_record(record_file());
    }

private:
    inline static const QString PROG_ID = QStringLiteral("LorvuTestViewer");
    QTemporaryDir m_dir;
    QSettings m_classes;
    QVariant m_old_class;
};

#else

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
    std::optional<QStringList> arguments() const { return fake_viewer::read_record(record_file()); }

private:
    QByteArray m_old_path;
    QTemporaryDir m_dir;
};

#endif
