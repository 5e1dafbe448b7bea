#include "ui/icon.h"

#include "platform/native_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace {

QString installed_resource_dir()
{
    const QString app_dir = QCoreApplication::applicationDirPath();
    if (app_dir.isEmpty())
        return {};
    const QString dir = QDir::cleanPath(QDir(app_dir).filePath(QStringLiteral(LORVU_RESOURCE_DIR_FROM_BIN)));
    return QFileInfo(dir).isDir() ? dir : QString();
}

void print_icon_error(const QString& e)
{
    std::printf("Icon-Ladefehler: %s\n", e.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

QString resource_path(const QString& relative_path)
{
    QString base = installed_resource_dir();
    if (base.isEmpty())
        base = QDir::currentPath();
    return QDir(base).absoluteFilePath(relative_path);
}

void set_window_icon(QWidget* window)
{
    try {
        const QString path = resource_path(QStringLiteral("lorvu.ico"));
        if (!QFileInfo::exists(path))
            return;

        // A failure of the native step leaves no trace by design.
        if (platform::has_native_window_icon())
            platform::set_native_window_icon(quintptr(window->winId()), path);

        QIcon icon;
        QImageReader reader(path);
        do {
            const QImage image = reader.read();
            if (image.isNull())
                break;
            icon.addPixmap(QPixmap::fromImage(image));
        } while (reader.jumpToNextImage());
        if (icon.isNull()) {
            print_icon_error(reader.errorString());
            return;
        }
        window->setWindowIcon(icon);
    } catch (const std::exception& e) {
        print_icon_error(QString::fromUtf8(e.what()));
    }
}
