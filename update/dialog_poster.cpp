/*
 * Carries a dialog from the calling thread to the application object's thread and holds the caller
 * until the dialog has closed. Both public functions wrap their dialog call in a lambda and hand
 * it to on_ui_thread.
 */
#include "update/dialog_poster.h"

#include "ui/dialogs.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <stdexcept>

namespace update {
namespace {

template <typename F>
void on_ui_thread(F&& show)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw std::runtime_error("keine Anwendung für den Dialog");
    // A blocking queued call to the current thread would wait for itself forever, so here the
    // dialog runs directly.
    if (QThread::currentThread() == app->thread()) {
        show();
        return;
    }
    if (!QMetaObject::invokeMethod(app, std::forward<F>(show), Qt::BlockingQueuedConnection))
        throw std::runtime_error("der Dialog konnte nicht angezeigt werden");
}

} // namespace

// The owner is read on the user-interface thread, where it may be destroyed.
bool ask_on_ui_thread(const QPointer<QWidget>& owner, const QString& title, const QString& message)
{
    bool yes = false;
    // Capturing by reference works because on_ui_thread returns only once the lambda has run.
    on_ui_thread([&] { yes = ui::dialogs::question(owner.data(), title, message); });
    return yes;
}

void show_error_on_ui_thread(const QPointer<QWidget>& owner, const QString& title, const QString& message)
{
    on_ui_thread([&] { ui::dialogs::error(owner.data(), title, message); });
}

} // namespace update
