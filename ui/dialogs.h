#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Every modal dialog of the program goes through here. The program shows
// real Qt dialogs; tests install a Backend that answers from a script and
// records what was shown. Every text is shown as plain text: names, version
// texts and failure texts come from the user, a file or the network.
//
// A dialog runs an event loop of its own: the window that asked for it may
// be closed, and deleted, before the call returns. A caller that goes on
// afterwards holds its window in a QPointer and stops when it is gone.
namespace ui::dialogs {

enum class Kind { Information, Warning, Error, Question, Integer, FileOpen, ThemedInformation, ThemedError };

struct FileFilter {
    QString label;
    QString pattern;
};

struct Request {
    Kind kind = Kind::Information;
    QString title;
    QString message; // the prompt of an integer query
    QPointer<QWidget> owner;
    // The window that the user was working in when the dialog was asked
    // for; it is active again once the dialog has closed.
    QPointer<QWidget> asker;
    qint64 initial = 0;        // integer query only
    qint64 lower = 0;          // integer query only
    QList<FileFilter> filters; // file-open only
    QString folder;            // file-open only: where it starts
};

struct Answer {
    bool yes = false;             // question
    std::optional<qint64> number; // integer query; nothing when cancelled
    std::optional<QString> path;  // file-open; nothing when cancelled
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual Answer show(const Request& request) = 0;
};

// nullptr restores the real dialogs.
void set_backend(Backend* backend);
Backend* backend();

void information(QWidget* owner, const QString& title, const QString& message);
void warning(QWidget* owner, const QString& title, const QString& message);
void error(QWidget* owner, const QString& title, const QString& message);
bool question(QWidget* owner, const QString& title, const QString& message);
std::optional<qint64> integer(QWidget* owner, const QString& title, const QString& prompt, qint64 initial,
                              qint64 lower);
// Starts in the user's download folder, or the home folder where there is
// none.
std::optional<QString> open_file(QWidget* owner, const QString& title, const QList<FileFilter>& filters);
void themed_information(QWidget* owner, const QString& title, const QString& message);
void themed_error(QWidget* owner, const QString& title, const QString& message);

// Brings the box that is open for owner's window back in front, with the
// focus: for a window that another window covered while the box waited.
void raise_open_box(QWidget* owner);

} // namespace ui::dialogs
