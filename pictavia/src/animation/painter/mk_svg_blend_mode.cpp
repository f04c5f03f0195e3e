#include "pictavia/src/animation/painter/mk_svg_blend_mode.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Rgb
{
    float r;
    float g;
    float b;
};

float lum(const Rgb &c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

Rgb clipColor(Rgb c)
{
    const float l = lum(c);
    const float n = std::min({c.r, c.g, c.b});
    const float x = std::max({c.r, c.g, c.b});
    if (n < 0 && l - n > 1e-6f) {
        const float k = l / (l - n);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (x > 1 && x - l > 1e-6f) {
        const float k = (1 - l) / (x - l);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return c;
}

Rgb setLum(const Rgb &c, float l)
{
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

float sat(const Rgb &c)
{
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

Rgb setSat(Rgb c, float s)
{
    float *channels[3] = {&c.r, &c.g, &c.b};
    std::sort(std::begin(channels), std::end(channels),
              [](const float *left, const float *right) { return *left < *right; });
    float &low = *channels[0];
    float &mid = *channels[1];
    float &high = *channels[2];
    if (high > low) {
        mid = (mid - low) * s / (high - low);
        high = s;
    } else {
        mid = 0;
        high = 0;
    }
    low = 0;
    return c;
}

// The W3C compositing formulas of the four modes that mix whole colours.
Rgb blend(SvgBlendMode mode, const Rgb &backdrop, const Rgb &source)
{
    switch (mode) {
    case SvgBlendMode::hue:
        return setLum(setSat(source, sat(backdrop)), lum(backdrop));
    case SvgBlendMode::saturation:
        return setLum(setSat(backdrop, sat(source)), lum(backdrop));
    case SvgBlendMode::color:
        return setLum(source, lum(backdrop));
    case SvgBlendMode::luminosity:
    default:
        return setLum(backdrop, lum(source));
    }
}

const std::array<float, 256> &reciprocals()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int alpha = 1; alpha < 256; ++alpha) {
            values[size_t(alpha)] = 1.0f / float(alpha);
        }
        return values;
    }();
    return table;
}

uint channelOf(float value, uint alpha)
{
    const float scaled = value * float(alpha) + 0.5f;
    return uint(std::clamp(scaled, 0.0f, float(alpha)));
}

} // namespace

QString toString(SvgBlendMode mode)
{
    switch (mode) {
    case SvgBlendMode::sourceOver: return QStringLiteral("source-over");
    case SvgBlendMode::destinationIn: return QStringLiteral("destination-in");
    case SvgBlendMode::multiply: return QStringLiteral("multiply");
    case SvgBlendMode::screen: return QStringLiteral("screen");
    case SvgBlendMode::overlay: return QStringLiteral("overlay");
    case SvgBlendMode::darken: return QStringLiteral("darken");
    case SvgBlendMode::lighten: return QStringLiteral("lighten");
    case SvgBlendMode::colorDodge: return QStringLiteral("color-dodge");
    case SvgBlendMode::colorBurn: return QStringLiteral("color-burn");
    case SvgBlendMode::hardLight: return QStringLiteral("hard-light");
    case SvgBlendMode::softLight: return QStringLiteral("soft-light");
    case SvgBlendMode::difference: return QStringLiteral("difference");
    case SvgBlendMode::exclusion: return QStringLiteral("exclusion");
    case SvgBlendMode::hue: return QStringLiteral("hue");
    case SvgBlendMode::saturation: return QStringLiteral("saturation");
    case SvgBlendMode::color: return QStringLiteral("color");
    case SvgBlendMode::luminosity: return QStringLiteral("luminosity");
    case SvgBlendMode::plus: return QStringLiteral("plus-lighter");
    }
    return QString();
}

std::optional<QPainter::CompositionMode> svgQtCompositionMode(SvgBlendMode mode)
{
    switch (mode) {
    case SvgBlendMode::sourceOver: return QPainter::CompositionMode_SourceOver;
    case SvgBlendMode::destinationIn: return QPainter::CompositionMode_DestinationIn;
    case SvgBlendMode::multiply: return QPainter::CompositionMode_Multiply;
    case SvgBlendMode::screen: return QPainter::CompositionMode_Screen;
    case SvgBlendMode::overlay: return QPainter::CompositionMode_Overlay;
    case SvgBlendMode::darken: return QPainter::CompositionMode_Darken;
    case SvgBlendMode::lighten: return QPainter::CompositionMode_Lighten;
    case SvgBlendMode::colorDodge: return QPainter::CompositionMode_ColorDodge;
    case SvgBlendMode::colorBurn: return QPainter::CompositionMode_ColorBurn;
    case SvgBlendMode::hardLight: return QPainter::CompositionMode_HardLight;
    case SvgBlendMode::softLight: return QPainter::CompositionMode_SoftLight;
    case SvgBlendMode::difference: return QPainter::CompositionMode_Difference;
    case SvgBlendMode::exclusion: return QPainter::CompositionMode_Exclusion;
    case SvgBlendMode::plus: return QPainter::CompositionMode_Plus;
    case SvgBlendMode::hue:
    case SvgBlendMode::saturation:
    case SvgBlendMode::color:
    case SvgBlendMode::luminosity:
        return std::nullopt;
    }
    return std::nullopt;
}

bool svgIsNonSeparableBlendMode(SvgBlendMode mode)
{
    return !svgQtCompositionMode(mode).has_value();
}

void svgPrepareNonSeparableSource(QImage &source, const QImage &backdrop, QPoint origin,
                                  SvgBlendMode mode)
{
    if (!svgIsNonSeparableBlendMode(mode) || source.isNull()) {
        return;
    }
    if (source.format() != QImage::Format_ARGB32_Premultiplied) {
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The backdrop is usually the image a painter is drawing into: read it in place.
    QImage converted;
    if (backdrop.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const QImage &under = converted.isNull() ? backdrop : converted;
    const QRect overlap = QRect(origin, source.size()).intersected(under.rect());
    if (overlap.isEmpty()) {
        return;
    }
    const std::array<float, 256> &inverse = reciprocals();
    for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
        auto *sourceLine = reinterpret_cast<QRgb *>(source.scanLine(y - origin.y()));
        const auto *backdropLine = reinterpret_cast<const QRgb *>(under.constScanLine(y));
        for (int x = overlap.left(); x <= overlap.right(); ++x) {
            QRgb &s = sourceLine[x - origin.x()];
            const QRgb b = backdropLine[x];
            const uint sa = qAlpha(s);
            const uint ba = qAlpha(b);
            if (sa == 0 || ba == 0) {
                continue;
            }
            const float si = inverse[sa];
            const float bi = inverse[ba];
            const Rgb cs{float(qRed(s)) * si, float(qGreen(s)) * si, float(qBlue(s)) * si};
            const Rgb cb{float(qRed(b)) * bi, float(qGreen(b)) * bi, float(qBlue(b)) * bi};
            const Rgb mixed = blend(mode, cb, cs);
            // Drawn source-over, this colour gives the formula's result: the blend where the
            // backdrop is, the source itself where it is not.
            const float weight = float(ba) / 255.0f;
            const float keep = 1 - weight;
            s = qRgba(int(channelOf(keep * cs.r + weight * mixed.r, sa)),
                      int(channelOf(keep * cs.g + weight * mixed.g, sa)),
                      int(channelOf(keep * cs.b + weight * mixed.b, sa)), int(sa));
        }
    }
}

void svgCompositeImage(QPainter &below, QImage &image, QPoint origin, double alpha,
                       std::optional<SvgBlendMode> mode)
{
    // A transparent source leaves every mode's destination as it is.
    if (!(alpha > 0) || image.isNull()) {
        return;
    }
    below.save();
    below.resetTransform();
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    if (mode && svgIsNonSeparableBlendMode(*mode)) {
        // The kernel writes the blended colour into the source, which then goes on source-over
        // through the clip like any other layer.
        if (below.device()->devType() == QInternal::Image) {
            svgPrepareNonSeparableSource(image, *static_cast<QImage *>(below.device()), origin, *mode);
        }
    } else if (mode) {
        composition = *svgQtCompositionMode(*mode);
    }
    below.setCompositionMode(composition);
    below.setOpacity(std::min(alpha, 1.0));
    below.drawImage(origin, image);
    below.restore();
}
