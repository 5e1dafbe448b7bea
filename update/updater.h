#pragma once

#include "platform/certificates.h"
#include "platform/installer_file.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// The update check and the installer hand-over, with every setting passed
// in. LorvuUpdater (lorvu_updater.h) runs them with the program's fixed
// settings; tests run them against a local server.
namespace update {

struct Settings {
    QString current_version;
    QUrl base_address; // scheme and host, no path
    // Nothing: the system's roots, which the TLS backend and the signature
    // check load only when they first need them.
    std::optional<platform::Certificates> trusted_roots;
    QString expected_publisher;
    std::chrono::milliseconds version_timeout{10'000};
    std::chrono::milliseconds setup_timeout{30'000};
    QString temp_folder;

    // Both wait until the user has closed the dialog.
    std::function<bool(const QString& title, const QString& message)> ask;
    std::function<void(const QString& title, const QString& message)> show_error;
    std::function<void(const platform::InstallerFile& installer, const QStringList& arguments)> start_process;
    std::function<void(int status)> end_program; // does not return in the program
    std::function<void(const QString& line)> print;
};

// The installer is some 18 MB: a download that goes on far past that is
// refused as it streams, before it fills the disk.
constexpr qint64 MAX_INSTALLER_SIZE = qint64(512) * 1024 * 1024;

QUrl version_url(const QUrl& base_address);
QUrl setup_url(const QUrl& base_address);
QString setup_path(const QString& temp_folder);

// Versions are texts in code-point order, not numbers: 1.10 is not newer than 1.3.
bool is_newer(const QString& remote_version, const QString& current_version);

// Lets no failure pass: a failed check prints a line, a failed download shows the error box.
void check_for_updates(const Settings& settings);
// After a successful hand-over `end_program(0)` has been called.
void download_and_install(const Settings& settings);

} // namespace update
