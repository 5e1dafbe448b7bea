#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

// Start-up's first step: prepares the data folder. When start-up cannot go
// on, says why on stderr and in an error box and gives the exit status.
std::optional<int> prepare_start_up();

// The update check that start-up runs on its background thread; it is given
// the main window as the owner of its dialogs.
using UpdateCheck = std::function<void(const QPointer<QWidget>& owner)>;

// The whole program: theme, data folder, main window, the update check on
// its thread, the event loop. Gives the exit status. Test builds of the
// program pass a check of their own.
int run(int argc, char* argv[], const UpdateCheck& update_check);
