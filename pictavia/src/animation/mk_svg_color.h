#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <variant>

// One colour of an SVG document: four 8-bit components, alpha, red, green and blue, in sRGB
// (each component stands for n/255), packed as 0xAARRGGBB.
class SvgColor
{
public:
    constexpr SvgColor() = default;
    constexpr explicit SvgColor(quint32 argb) : m_argb(argb) {}
    static constexpr SvgColor fromArgb(int alpha, int red, int green, int blue)
    {
        return SvgColor((quint32(alpha & 0xff) << 24) | (quint32(red & 0xff) << 16)
                        | (quint32(green & 0xff) << 8) | quint32(blue & 0xff));
    }

    constexpr quint32 argb() const { return m_argb; }
    constexpr int alpha() const { return int(m_argb >> 24); }
    constexpr int red() const { return int((m_argb >> 16) & 0xff); }
    constexpr int green() const { return int((m_argb >> 8) & 0xff); }
    constexpr int blue() const { return int(m_argb & 0xff); }

    // "Color(alpha: 1.0000, red: 1.0000, green: 0.0000, blue: 0.0000, colorSpace: ColorSpace.sRGB)":
    // the written form that the painter's colour reader recognises again.
    QString toString() const;

    constexpr bool operator==(const SvgColor &other) const = default;

private:
    quint32 m_argb = 0xff000000u;
};

Q_DECLARE_METATYPE(SvgColor)

// A colour attribute's value: a colour, or the text that later stages read (references,
// "currentColor", "inherit", anything that is not a colour).
using SvgColorValue = std::variant<SvgColor, QString>;
