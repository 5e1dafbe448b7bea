#include "support/x_desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace x_desktop {
namespace {

// A folder that this machine's own programs see under the same name (under
// Wine, drive Z: is the machine's /).
QString shared_folder()
{
    static QTemporaryDir folder(QStringLiteral(X_DESKTOP_DRIVE "/tmp/lorvu-x-XXXXXX"));
    return folder.path();
}

QString machine_path(const QString& path)
{
    const QString p = QDir::fromNativeSeparators(path);
    return p.startsWith(QStringLiteral(X_DESKTOP_DRIVE), Qt::CaseInsensitive) ? p.mid(int(sizeof X_DESKTOP_DRIVE) - 1)
                                                                              : p;
}

QString quoted(const QString& word)
{
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Runs a shell command of this machine and gives what it printed. Wine can
// start such a program but not wait for it or read its output, so the
// command writes into a file and marks its end with a second one.
QString run(const QString& command)
{
    static int serial = 0;
    const QString out = QDir(shared_folder()).filePath(QStringLiteral("out-%1").arg(++serial));
    const QString done = out + QStringLiteral(".done");
    const QString script = QStringLiteral("{ %1; } > %2 2>&1; touch %3")
                               .arg(command, quoted(machine_path(out)), quoted(machine_path(done)));
    if (!QProcess::startDetached(QStringLiteral(X_DESKTOP_DRIVE "/bin/sh"), {QStringLiteral("-c"), script}))
        qFatal("cannot start the shell for: %s", qPrintable(command));
    if (!QTest::qWaitFor([&] { return QFile::exists(done); }, 10000))
        qFatal("no end of: %s", qPrintable(command));
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString title_of(const QString& id)
{
    return run(QStringLiteral("xdotool getwindowname %1").arg(id)).trimmed();
}

} // namespace

bool available()
{
    return run(QStringLiteral("command -v xdotool && command -v xprop && command -v wmctrl")).count(u'\n') == 3;
}

void click(const QWidget* widget, QPoint at)
{
    if (at.x() < 0)
        at = widget->rect().center();
    const QPoint global = widget->mapToGlobal(at);
    run(QStringLiteral("xdotool mousemove %1 %2 click 1").arg(global.x()).arg(global.y()));
    QTest::qWait(200); // for the program to see it
}

void keys(const QString& keys)
{
    run(QStringLiteral("xdotool key %1").arg(keys));
    QTest::qWait(200);
}

void type(const QString& text)
{
    run(QStringLiteral("xdotool type --delay 20 %1").arg(quoted(text)));
    QTest::qWait(200);
}

void close(const QString& title)
{
    run(QStringLiteral("wmctrl -F -c %1").arg(quoted(title)));
    QTest::qWait(200);
}

Windows windows()
{
    Windows w;
    const QString active = run(QStringLiteral("xprop -root _NET_ACTIVE_WINDOW")).section(u'#', 1).trimmed();
    if (!active.isEmpty())
        w.active = title_of(active);
    const QStringList stacking =
        run(QStringLiteral("xprop -root _NET_CLIENT_LIST_STACKING")).section(u'#', 1).split(u',', Qt::SkipEmptyParts);
    for (const QString& id : stacking)
        w.stacking.append(title_of(id.trimmed()));
    if (!w.stacking.isEmpty())
        w.top = w.stacking.last();
    for (const QString& id : stacking) {
        if (run(QStringLiteral("xprop -id %1 _NET_WM_STATE").arg(id.trimmed()))
                .contains(QStringLiteral("_NET_WM_STATE_DEMANDS_ATTENTION")))
            w.demanding_attention.append(title_of(id.trimmed()));
    }
    return w;
}

} // namespace x_desktop
