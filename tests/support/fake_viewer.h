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
// for as long as this lives. Windows asks the user's file classes first;
// Wine's shell reads only the machine's, so both get it. The old
// associations come back afterwards.
// The hand-off does not wait for the viewer, so the record is waited for.
// Exit status and delay only matter where the hand-off waits; not here.
class FakeViewer {
public:
    enum class Command { Recording, Missing, NotExecutable };

    explicit FakeViewer(Command command = Command::Recording, int /*exit_status*/ = 0, const char* /*delay*/ = "0")
    {
        const QString program =
            command == Command::Recording
                ? QDir::toNativeSeparators(QFileInfo(QStringLiteral(RECORD_ARGUMENTS)).absoluteFilePath())
                : QDir::toNativeSeparators(QDir(m_dir.path()).filePath(QStringLiteral("fehlt.exe")));
        const QString open_command = QStringLiteral("\"%1\" \"%2\" \"%3\"")
                                         .arg(program, QDir::toNativeSeparators(record_file()), QStringLiteral("%1"));
        for (Classes& classes : m_classes) {
            classes.old_class = classes.settings.value(QStringLiteral(".txt/Default"));
            classes.settings.setValue(QStringLiteral(".txt/Default"), PROG_ID);
            if (command != Command::Missing)
                classes.settings.setValue(PROG_ID + QStringLiteral("/shell/open/command/Default"), open_command);
            classes.settings.sync();
        }
    }
    ~FakeViewer()
    {
        for (Classes& classes : m_classes) {
            classes.settings.remove(PROG_ID);
            if (classes.old_class.isValid())
                classes.settings.setValue(QStringLiteral(".txt/Default"), classes.old_class);
            else
                classes.settings.remove(QStringLiteral(".txt"));
        }
    }
    FakeViewer(const FakeViewer&) = delete;
    FakeViewer& operator=(const FakeViewer&) = delete;

    QString record_file() const { return QDir(m_dir.path()).filePath(QStringLiteral("record")); }
    bool ran() const { return QFile::exists(record_file()); }

    // The arguments of the run, nothing when it did not run in time. The
    // record may be there and not yet readable: Wine's rename lets it appear
    // before the writer's handle has gone.
    std::optional<QStringList> arguments() const
    {
        std::optional<QStringList> record;
        const auto readable = [&] {
            record = fake_viewer::read_record(record_file());
            return record.has_value();
        };
        return QTest::qWaitFor(readable, 20000) ? record : std::nullopt;
    }

private:
    struct Classes {
        explicit Classes(const QString& root)
            : settings(root, QSettings::NativeFormat)
        {
        }
        QSettings settings;
        QVariant old_class;
    };
    inline static const QString PROG_ID = QStringLiteral("LorvuTestViewer");
    QTemporaryDir m_dir;
    Classes m_classes[2] = {Classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes")),
                            Classes(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Classes"))};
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
