#include "ui/icon.h"

#include "platform/native_icon.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QWidget>
#include <QtEndian>

#include <cstdio>
#include <optional>

namespace ui {
namespace {

QString installed_resource_dir()
{
    const QString app_dir = QCoreApplication::applicationDirPath();
    if (app_dir.isEmpty())
        return {};
    const QString dir = QDir::cleanPath(QDir(app_dir).filePath(QStringLiteral(LORVU_RESOURCE_DIR_FROM_BIN)));
    return QFileInfo(dir).isDir() ? dir : QString();
}

quint32 le32(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 le16(const QByteArray& data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// The images of an ICO file made only of 32-bit bitmaps with an alpha
// channel, as the program's own icon is, read here: that spares loading the
// image reader's plugins at every start. Nothing for any other file, which
// the image reader then takes.
std::optional<QList<QImage>> bitmap_icon_images(const QByteArray& data)
{
    if (data.size() < 6 || le16(data, 0) != 0 || le16(data, 2) != 1)
        return std::nullopt;
    const int count = le16(data, 4);
    if (count == 0 || data.size() < 6 + 16 * qsizetype(count))
        return std::nullopt;
    QList<QImage> images;
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = 6 + 16 * qsizetype(i);
        const int width = uchar(data[entry]) == 0 ? 256 : uchar(data[entry]);
        const int height = uchar(data[entry + 1]) == 0 ? 256 : uchar(data[entry + 1]);
        const qint64 size = le32(data, entry + 8);
        const qint64 offset = le32(data, entry + 12);
        const qint64 pixels = qint64(width) * height * 4;
        if (offset + size > data.size() || size < 40 + pixels || le32(data, offset) != 40 ||
            qint32(le32(data, offset + 4)) != width || qint32(le32(data, offset + 8)) != 2 * height ||
            le16(data, offset + 12) != 1 || le16(data, offset + 14) != 32 || le32(data, offset + 16) != 0)
            return std::nullopt;
        QImage image(width, height, QImage::Format_ARGB32);
        const char* rows = data.constData() + offset + 40;
        bool alpha = false;
        // Bottom-up rows of B, G, R, A bytes.
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y));
            for (int x = 0; x < width; ++x) {
                line[x] = qFromLittleEndian<quint32>(rows + (qint64(y) * width + x) * 4);
                alpha = alpha || qAlpha(line[x]) != 0;
            }
        }
        // Without any alpha the mask would decide: the reader knows that.
        if (!alpha)
            return std::nullopt;
        images.append(image);
    }
    return images;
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

        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            print_icon_error(file.errorString());
            return;
        }
        QByteArray data = file.readAll();
        QIcon icon;
        if (const std::optional<QList<QImage>> images = bitmap_icon_images(data)) {
            for (const QImage& image : *images)
                icon.addPixmap(QPixmap::fromImage(image));
        } else {
            QBuffer buffer(&data);
            QImageReader reader(&buffer);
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
        }
        window->setWindowIcon(icon);
    } catch (const std::exception& e) {
        print_icon_error(QString::fromUtf8(e.what()));
    }
}

} // namespace ui
