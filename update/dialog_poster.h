#pragma once

#include <QString>

// The update thread's way to the dialog seam: the dialog runs on the
// user-interface thread, owned by the main window, and the calling thread
// waits until the user has closed it. Called on the user-interface thread
// itself, the dialog is shown directly.
namespace update {

bool ask_on_ui_thread(const QString& title, const QString& message);
void show_error_on_ui_thread(const QString& title, const QString& message);

} // namespace update
