#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

// The update thread's way to the dialog seam: the dialog runs on the
// user-interface thread, owned by `owner` (the main window; no owner once it
// is gone), and the calling thread waits until the user has closed it.
// Called on the user-interface thread itself, the dialog is shown directly.
namespace update {

bool ask_on_ui_thread(const QPointer<QWidget>& owner, const QString& title, const QString& message);
void show_error_on_ui_thread(const QPointer<QWidget>& owner, const QString& title, const QString& message);

} // namespace update
