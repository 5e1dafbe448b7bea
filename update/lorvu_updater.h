#pragma once

#include "update/updater.h"

#include <QString>
#include <QUrl>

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

    // Runs on the background thread that start-up starts.
    static void check_for_updates();
    static void download_and_install();

    // The fixed settings: the system's trusted roots, loaded when first needed, the real dialogs,
    // process start and end. A test build may name another server.
    static update::Settings settings(const QUrl& base_address = BASE_ADDRESS);
};
