#include "ui/dialogs.h"

#include "platform/window_owner.h"
#include "ui/integer_query.h"
#include "ui/theme.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace ui::dialogs {
namespace {

Backend* g_backend = nullptr;

QMessageBox::Icon icon_for(Kind kind)
{
    switch (kind) {
    case Kind::Information:
    case Kind::ThemedInformation:
        return QMessageBox::Information;
    case Kind::Warning:
        return QMessageBox::Warning;
    case Kind::Error:
    case Kind::ThemedError:
        return QMessageBox::Critical;
    case Kind::Question:
        return QMessageBox::Question;
    case Kind::Integer:
    case Kind::FileOpen:
        break;
    }
    return QMessageBox::NoIcon;
}

// What a screen reader says for the box's icon.
QString icon_name(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Information:
        return QStringLiteral("Information");
    case QMessageBox::Warning:
        return QStringLiteral("Warnung");
    case QMessageBox::Critical:
        return QStringLiteral("Fehler");
    case QMessageBox::Question:
        return QStringLiteral("Frage");
    case QMessageBox::NoIcon:
        break;
    }
    return {};
}

// A box owned by another window than the active one (the inventory
// window's boxes belong to the main window) does not always get the focus
// from the window manager: Return would do nothing until the user clicked.
void activate_when_shown(QWidget* dialog)
{
    QTimer::singleShot(0, dialog, [dialog] {
        dialog->raise();
        dialog->activateWindow();
    });
}

// While a box is open that the user asked for in another window than the
// box's owner, that window is owned by the box's owner as the window system
// counts owners. A window manager that guards against focus stealing gives
// a new window the focus only when the user works in one of its relatives;
// under Wine it left the box behind the asking window, without the focus.
class AskerInOwnersFamily {
public:
    AskerInOwnersFamily(QWidget* asker, const QWidget* owner)
    {
        // A window with an owner of its own (another box) keeps it.
        if (!asker || !owner || asker == owner->window() || !asker->isWindow() || !asker->windowHandle() ||
            asker->windowHandle()->transientParent())
            return;
        m_asker = asker;
        platform::set_native_owner(asker->winId(), owner->window()->winId());
    }
    ~AskerInOwnersFamily()
    {
        if (m_asker)
            platform::set_native_owner(m_asker->winId(), 0);
    }
    AskerInOwnersFamily(const AskerInOwnersFamily&) = delete;
    AskerInOwnersFamily& operator=(const AskerInOwnersFamily&) = delete;

private:
    QPointer<QWidget> m_asker;
};

// A box lays a long text out at half the screen's width, 500 pixels at most.
int text_width(const QScreen& screen)
{
    return std::min(screen.availableGeometry().width() / 2, 500);
}

const QChar ZERO_WIDTH_SPACE(0x200B);

// Where a word is wider than the box's text (a long name without blanks),
// the box may break it: a box wider than the screen would hide its end.
// Words that fit are left as they are. A Windows path may break after each
// backslash, where the line breaking rules give it no chance: else a path
// too long for a line loses only its drive letter to the line before.
QString breakable(const QString& message, const QFontMetrics& metrics, int width)
{
    QString shown;
    shown.reserve(message.size());
    qsizetype start = 0;
    const auto flush = [&](qsizetype end) {
        const QString word = message.mid(start, end - start);
        if (metrics.horizontalAdvance(word) <= width) {
            shown += word;
            return;
        }
        int line = 0;
        for (qsizetype i = 0; i < word.size(); ++i) {
            const QChar c = word.at(i);
            // Never inside a pair of surrogates.
            if (!c.isLowSurrogate()) {
                line += metrics.horizontalAdvance(c);
                if (line > width) {
                    shown += ZERO_WIDTH_SPACE;
                    line = metrics.horizontalAdvance(c);
                }
            }
            shown += c;
        }
    };
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar c = message.at(i);
        if (c.isSpace() || c == u'-' || c == u'/' || c == u'\\') {
            flush(i);
            shown += c;
            if (c == u'\\' && i + 1 < message.size() && !message.at(i + 1).isSpace())
                shown += ZERO_WIDTH_SPACE;
            start = i + 1;
        }
    }
    flush(message.size());
    return shown;
}

// The box's text with the breaks it was given for the screen; a copy of
// the box (Ctrl+C, on Windows) has the text as it was, so that a path
// copied from it can be pasted.
class MessageBox : public QMessageBox {
public:
    MessageBox(Icon icon, const QString& title, const QString& message, StandardButtons buttons, QWidget* owner,
               const QScreen* screen)
        : QMessageBox(icon, title, QString(), buttons, owner)
        , m_message(message)
    {
        setTextFormat(Qt::PlainText);
        setText(screen ? breakable(message, fontMetrics(), text_width(*screen)) : message);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        QMessageBox::keyPressEvent(event);
#ifndef QT_NO_CLIPBOARD
        if (event == QKeySequence::Copy && text() != m_message) {
            QClipboard* clipboard = QGuiApplication::clipboard();
            QString copied = clipboard->text();
            if (copied.contains(text())) {
                copied.replace(text(), m_message);
                clipboard->setText(copied);
            }
        }
#endif
    }

private:
    QString m_message;
};

// A box taller than the screen's room shows its text in a scroll area, so
// that its buttons stay on the screen.
void keep_on_screen(QMessageBox* box, const QScreen& screen)
{
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (!label || !grid)
        return;
    const QRect room = screen.availableGeometry();
    const int width = text_width(screen);
    label->setWordWrap(true);
    const int text_height = label->heightForWidth(width);
    // What the title bar, the margins and the buttons take, about six lines.
    const int most = room.height() - 6 * box->fontMetrics().height();
    if (text_height <= most)
        return;
    const int index = grid->indexOf(label);
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(index, &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto* scroll = new QScrollArea(box);
    scroll->setObjectName(QStringLiteral("message_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(label);
    scroll->setFixedSize(width + scroll->verticalScrollBar()->sizeHint().width(),
                         std::max(3 * box->fontMetrics().height(), most));
    grid->addWidget(scroll, row, column, rows, columns);
}

Answer show_message_box(const Request& r)
{
    const bool is_question = r.kind == Kind::Question;
    // On the heap: when the owner goes while the box is open, it takes the
    // box with it, and exec() returns as if the box had been cancelled.
    const QScreen* screen = r.owner ? r.owner->screen() : QGuiApplication::primaryScreen();
    const QPointer<QMessageBox> box =
        new MessageBox(icon_for(r.kind), r.title, r.message,
                       is_question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, r.owner, screen);
    if (screen)
        keep_on_screen(box, *screen);
    if (auto* icon = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(icon_name(box->icon()));
    box->setWindowModality(r.owner ? Qt::WindowModal : Qt::ApplicationModal);
    if (is_question)
        box->setDefaultButton(QMessageBox::Yes);
    // The import reports in the themed form: its button carries the colour
    // of the outcome.
    if (r.kind == Kind::ThemedInformation || r.kind == Kind::ThemedError) {
        box->setObjectName(QStringLiteral("themed_message"));
        set_role(box->button(QMessageBox::Ok), r.kind == Kind::ThemedError ? Role::Danger : Role::Success);
    }
    activate_when_shown(box);
    const AskerInOwnersFamily family(r.asker, r.owner);
    const int result = box->exec();
    const bool yes = box && is_question && result == QMessageBox::Yes;
    delete box.data();
    return Answer{yes, {}, {}};
}

Answer show_real(const Request& r)
{
    switch (r.kind) {
    case Kind::Integer:
        return Answer{false, IntegerQuery::ask(r.owner, r.title, r.message, r.initial, r.lower), {}};
    case Kind::FileOpen: {
        QStringList filters;
        for (const FileFilter& f : r.filters)
            filters << QStringLiteral("%1 (%2)").arg(f.label, f.pattern);
        const QString path = QFileDialog::getOpenFileName(r.owner, r.title, r.folder, filters.join(u";;"));
        if (path.isEmpty())
            return {};
        return Answer{false, {}, path};
    }
    case Kind::Information:
    case Kind::Warning:
    case Kind::Error:
    case Kind::Question:
    case Kind::ThemedInformation:
    case Kind::ThemedError:
        break;
    }
    return show_message_box(r);
}

// The box's owner becomes the active window when the box closes; the user
// goes on in the window that asked, when it is still open.
void return_to(const QPointer<QWidget>& asker)
{
    if (asker && asker->isVisible() && QApplication::activeWindow() != asker)
        asker->activateWindow();
}

Request request(Kind kind, const QString& title, const QString& message, QWidget* owner)
{
    Request r;
    r.kind = kind;
    r.title = title;
    r.message = message;
    r.owner = owner;
    r.asker = QApplication::activeWindow();
    return r;
}

Answer show(const Request& r)
{
    const Answer answer = g_backend ? g_backend->show(r) : show_real(r);
    return_to(r.asker);
    return answer;
}

} // namespace

void set_backend(Backend* backend)
{
    g_backend = backend;
}

Backend* backend()
{
    return g_backend;
}

void information(QWidget* owner, const QString& title, const QString& message)
{
    show(request(Kind::Information, title, message, owner));
}

void warning(QWidget* owner, const QString& title, const QString& message)
{
    show(request(Kind::Warning, title, message, owner));
}

void error(QWidget* owner, const QString& title, const QString& message)
{
    show(request(Kind::Error, title, message, owner));
}

bool question(QWidget* owner, const QString& title, const QString& message)
{
    return show(request(Kind::Question, title, message, owner)).yes;
}

std::optional<qint64> integer(QWidget* owner, const QString& title, const QString& prompt, qint64 initial, qint64 lower)
{
    Request r = request(Kind::Integer, title, prompt, owner);
    r.initial = initial;
    r.lower = lower;
    return show(r).number;
}

std::optional<QString> open_file(QWidget* owner, const QString& title, const QList<FileFilter>& filters)
{
    Request r = request(Kind::FileOpen, title, QString(), owner);
    r.filters = filters;
    // Never the working folder: a program started from the Start menu works
    // in its installation folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    r.folder = !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
    return show(r).path;
}

void themed_information(QWidget* owner, const QString& title, const QString& message)
{
    show(request(Kind::ThemedInformation, title, message, owner));
}

void themed_error(QWidget* owner, const QString& title, const QString& message)
{
    show(request(Kind::ThemedError, title, message, owner));
}

void raise_open_box(QWidget* owner)
{
    if (!owner)
        return;
    const QList<QDialog*> open = owner->window()->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if ((*it)->isVisible() && (*it)->isModal()) {
            (*it)->raise();
            (*it)->activateWindow();
            return;
        }
    }
}

} // namespace ui::dialogs
