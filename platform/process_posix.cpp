#include "platform/process_posix.h"

#include "platform/error_text.h"
#include "platform/platform_error.h"
#include "platform/process.h"
#include "platform/sanitizer.h"

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace platform {
namespace {

// From here on the process is a fork of a threaded one: only
// async-signal-safe calls until exec.
[[noreturn]] void report_and_exit(int report)
{
    const int code = errno;
    [[maybe_unused]] const ssize_t written = ::write(report, &code, sizeof code);
    ::_exit(127);
}

// Marks every descriptor from 3 up close-on-exec.
void close_others_on_exec()
{
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    struct rlimit limit {};
    const rlim_t end =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < end; ++fd)
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void exec_file(int file, int null_input, int report, char* const argv[])
{
    // Both above the standard descriptors, whatever numbers they had.
    const int moved = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (moved < 0)
        report_and_exit(report);
    report = moved;
    const int exe = ::fcntl(file, F_DUPFD, 3);
    if (exe < 0 || ::dup2(null_input, STDIN_FILENO) < 0)
        report_and_exit(report);

    // A signal mask and ignored signals would carry over into the installer.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        ::signal(s, SIG_DFL);

    // Nothing of this process passes on but the installer's own file, which
    // stays open: an interpreter (a script, a binfmt handler) reads the file
    // through it instead of a path that could name another file by then.
    close_others_on_exec();
    if (::fcntl(exe, F_SETFD, 0) != 0)
        report_and_exit(report);
    ::execveat(exe, "", argv, environ, AT_EMPTY_PATH);
    report_and_exit(report);
}

} // namespace

void start_file_detached(int file, const QString& name, const QStringList& arguments)
{
    // Everything the children need is made before fork.
    std::vector<QByteArray> texts{QFile::encodeName(name)};
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const int null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input < 0)
        throw PlatformError(u"/dev/null: %1"_s.arg(system_message(std::uint32_t(errno))));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(null_input);
        throw PlatformError(u"%1: %2"_s.arg(name, system_message(std::uint32_t(code))));
    }

    // Forked twice, so that the installer is nobody's child here and
    // nothing has to wait for it.
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            report_and_exit(report[1]);
        if (grandchild > 0)
            ::_exit(0);
        exec_file(file, null_input, report[1], argv.data());
    }
    const int fork_error = errno;
    ::close(report[1]);
    ::close(null_input);
    if (child < 0) {
        ::close(report[0]);
        throw PlatformError(u"%1: %2"_s.arg(name, system_message(std::uint32_t(fork_error))));
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The pipe closes without a word when exec succeeds.
    int code = 0;
    ssize_t got = 0;
    do
        got = ::read(report[0], &code, sizeof code);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == sizeof code)
        throw PlatformError(u"%1: %2"_s.arg(name, system_message(std::uint32_t(code))));
}

void start_detached(const QString& program, const QStringList& arguments)
{
    // Opened once, started from the descriptor: what starts is what the path
    // named at this moment. O_PATH needs no read permission, as exec needs none.
    const int file = ::open(QFile::encodeName(program).constData(), O_PATH | O_CLOEXEC);
    if (file < 0)
        throw PlatformError(u"%1: %2"_s.arg(program, system_message(std::uint32_t(errno))));
    try {
        start_file_detached(file, program, arguments);
    } catch (...) {
        ::close(file);
        throw;
    }
    ::close(file);
}

void start_bound_child(QProcess& process, qint64 memory_ceiling)
{
    // The signal comes when the thread that started the child ends; the
    // caller waits for the child on that thread, so that is the same here.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent, memory_ceiling] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) // gone before the line above
            ::_exit(127);
#if !LORVU_ADDRESS_SANITIZER
        // Private writable memory: what a flood of data fills. The address
        // sanitizer's shadow counts as such, so that build has the watch only.
        const struct rlimit limit {
            rlim_t(memory_ceiling), rlim_t(memory_ceiling)
        };
        ::setrlimit(RLIMIT_DATA, &limit);
#else
        Q_UNUSED(memory_ceiling);
#endif
    });
    process.start();
}

qint64 memory_in_use(qint64 id)
{
    QFile statm(u"/proc/%1/statm"_s.arg(id));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // Sizes in pages: all, resident, shared, text, libraries, data and stack.
    const QList<QByteArray> pages = statm.readAll().split(' ');
    bool ok = false;
    const qint64 resident = pages.value(1).toLongLong(&ok);
    return ok ? resident * ::sysconf(_SC_PAGESIZE) : -1;
}

void use_binary_standard_streams() {}

void end_process_now(int status)
{
    std::fflush(stdout);
    ::_exit(status);
}

} // namespace platform
