// Linked into the start-up benchmark's programs: once the window named
// "MainWindow" has painted for the first time, the process ends at once,
// after an idle spell first when LORVU_PROBE_IDLE_MS is set, and then prints
// its resident memory in KiB.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

qint64 resident_kib()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

[[noreturn]] void end_now()
{
    if (qEnvironmentVariableIsSet("LORVU_PROBE_IDLE_MS"))
        std::printf("rss_kib %lld\n", static_cast<long long>(resident_kib()));
    std::fflush(stdout);
    // No teardown: the figure is the start-up's alone.
    std::_Exit(0);
}

class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->objectName() == u"MainWindow"_s) {
            m_seen = true;
            // After this paint has reached the screen.
            const int idle = qEnvironmentVariableIntValue("LORVU_PROBE_IDLE_MS");
            QTimer::singleShot(idle, qApp, [] { end_now(); });
        }
        return false;
    }

private:
    bool m_seen = false;
};

void watch_first_paint()
{
    qApp->installEventFilter(new FirstPaint(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_first_paint)
