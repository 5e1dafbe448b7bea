#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

// Every modal dialog of the program goes through here. The program shows
// real Qt dialogs; tests install a Backend that answers from a script and
// records what was shown.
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
    qint64 initial = 0; // integer query only
    qint64 lower = 0;   // integer query only
    QList<FileFilter> filters;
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

void information(QWidget* owner, const QString& title, const QString& message);
void warning(QWidget* owner, const QString& title, const QString& message);
void error(QWidget* owner, const QString& title, const QString& message);
bool question(QWidget* owner, const QString& title, const QString& message);
std::optional<qint64> integer(QWidget* owner, const QString& title, const QString& prompt, qint64 initial,
                              qint64 lower);
std::optional<QString> open_file(QWidget* owner, const QString& title, const QList<FileFilter>& filters);
void themed_information(QWidget* owner, const QString& title, const QString& message);
void themed_error(QWidget* owner, const QString& title, const QString& message);

} // namespace ui::dialogs
