// Draws the program icon at 16, 32, 48 and 256 pixels and writes them as one
// ICO file of 32-bit bitmaps, which every ICO reader understands.

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    // Rounded tile in the theme's primary blue.
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.fillPath(tile, QColor(0x37, 0x5a, 0x7f));

    // A storage box: lid and body.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf3, 0xc6, 0x6b));
    p.drawRoundedRect(QRectF(13, 26, 38, 26), 3, 3);
    p.setBrush(QColor(0xe0, 0xa8, 0x42));
    p.drawRoundedRect(QRectF(10, 19, 44, 9), 2, 2);
    p.setBrush(QColor(0x8a, 0x5a, 0x1c));
    p.drawRoundedRect(QRectF(26, 32, 12, 4), 1.5, 1.5);

    // Check mark in the success green: the stock is complete.
    QPen check(QColor(0x00, 0xbc, 0x8c), size <= 16 ? 7 : 5.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(check);
    p.setBrush(Qt::NoBrush);
    QPainterPath mark;
    mark.moveTo(33, 15);
    mark.lineTo(40, 22);
    mark.lineTo(52, 9);
    p.drawPath(mark);
    p.end();
    return image;
}

void put16(QByteArray& out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void put32(QByteArray& out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// BITMAPINFOHEADER, bottom-up BGRA rows, then the 1-bit AND mask.
QByteArray bitmap(const QImage& image)
{
    const int n = image.width();
    const int mask_stride = ((n + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, quint32(n));
    put32(out, quint32(2 * n)); // colour rows and mask rows
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, quint32(n * n * 4 + mask_stride * n));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = n - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < n; ++x)
            put32(out, row[x]); // ARGB32 in memory is B, G, R, A
    }
    for (int y = n - 1; y >= 0; --y) {
        QByteArray mask(mask_stride, '\0');
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < n; ++x)
            if (qAlpha(row[x]) == 0)
                mask[x / 8] = char(mask[x / 8] | (0x80 >> (x % 8)));
        out.append(mask);
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: lorvu_make_icon OUTPUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 32, 48, 256};
    QList<QByteArray> images;
    for (int size : sizes)
        images << bitmap(draw(size).convertToFormat(QImage::Format_ARGB32));

    QByteArray out;
    put16(out, 0);
    put16(out, 1); // icon
    put16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        out.append(char(size >= 256 ? 0 : size)); // 0 means 256
        out.append(char(size >= 256 ? 0 : size));
        out.append('\0'); // no palette
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        out.append(image);

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
