#pragma once

#include <QColor>
#include <QHashFunctions>

// The values a picture's font-relative units and currentColor resolve against. The default is
// opaque black text of size 14 with an x-height of 7.
class SvgTheme
{
public:
    SvgTheme() = default;
    SvgTheme(QColor currentColor, double fontSize, double xHeight)
        : m_currentColor(currentColor), m_fontSize(fontSize), m_xHeight(xHeight)
    {
    }
    virtual ~SvgTheme() = default;
    SvgTheme(const SvgTheme &) = default;
    SvgTheme &operator=(const SvgTheme &) = default;

    const QColor &currentColor() const { return m_currentColor; }
    double fontSize() const { return m_fontSize; }
    double xHeight() const { return m_xHeight; }

    // Equal themes are of the same type and hold equal values.
    bool operator==(const SvgTheme &other) const;

private:
    QColor m_currentColor = QColor(0, 0, 0);
    double m_fontSize = 14;
    double m_xHeight = 7;
};

size_t qHash(const SvgTheme &theme, size_t seed = 0);
