#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>

// Contrast as a user meets it, measured from rendered pixels.

// Relative luminance and contrast ratio as WCAG 2.x defines them.
inline double luminance(const QColor& colour)
{
    const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

inline double contrast_ratio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Text must reach 4.5:1, frames of controls and markers 3:1.
constexpr double TEXT_CONTRAST = 4.5;
constexpr double FRAME_CONTRAST = 3.0;

// A text's pixels in an area of one background: the background is the
// area's most frequent colour, the text's colour the pixel that stands out
// from it most (the core of a glyph, where anti-aliasing does not reach).
struct TextPixels {
    QColor background;
    QColor text;
    double ratio = 0;
};

inline TextPixels text_pixels(const QImage& image, const QRect& area)
{
    QHash<QRgb, int> counts;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    TextPixels found;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            found.background = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = contrast_ratio(QColor::fromRgb(it.key()), found.background);
        if (ratio > found.ratio) {
            found.ratio = ratio;
            found.text = QColor::fromRgb(it.key());
        }
    }
    return found;
}
