#include "update/dialog_poster.h"

#include "ui/dialogs.h"

#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace update {
namespace {

// Looked up on the user-interface thread at the moment the dialog opens.
QWidget* main_window()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"MainWindow"_s)
            return widget;
    }
    return nullptr;
}

template <typename F>
void on_ui_thread(F&& show)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        throw std::runtime_error("keine Anwendung für den Dialog");
    if (QThread::currentThread() == app->thread()) {
        show();
        return;
    }
    if (!QMetaObject::invokeMethod(app, std::forward<F>(show), Qt::BlockingQueuedConnection))
        throw std::runtime_error("der Dialog konnte nicht angezeigt werden");
}

} // namespace

bool ask_on_ui_thread(const QString& title, const QString& message)
{
    bool yes = false;
    on_ui_thread([&] { yes = ui::dialogs::question(main_window(), title, message); });
    return yes;
}

void show_error_on_ui_thread(const QString& title, const QString& message)
{
    on_ui_thread([&] { ui::dialogs::error(main_window(), title, message); });
}

} // namespace update
