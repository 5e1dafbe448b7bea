#pragma once

#include "update/updater.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace update {

// The self-update with the program's fixed settings. Class-level only: it
// has no instances and keeps no state.
class LorvuUpdater {
public:
    LorvuUpdater() = delete;

    static const QString CURRENT_VERSION;
    static const QUrl BASE_ADDRESS;
    static const QUrl VERSION_URL;
    static const QUrl SETUP_URL;
    static const QString EXPECTED_PUBLISHER;

    // Runs on the background thread that start-up starts; `owner` owns the
    // dialogs (the main window).
    static void check_for_updates(const QPointer<QWidget>& owner);
    static void download_and_install(const QPointer<QWidget>& owner);

    // The fixed settings: the system's trusted roots, loaded when first
    // needed, the real dialogs owned by `owner`, process start and end. A test
    // build may name another server.
    static update::Settings settings(const QPointer<QWidget>& owner, const QUrl& base_address = BASE_ADDRESS);
};

} // namespace update
