#pragma once

#include "editor/mk_editor/view/layout/mk_text_box_handle.h"
#include "theme/mk_text_style.h"

#include <QFontDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// Layout tests measure real glyphs, so they pin one font (Debian's fonts-dejavu-core) instead
// of whatever the machine would pick.
inline QString mkPinnedTestFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
    }();
    return family;
}

inline MkTextStyle mkPinnedTestStyle(double fontSize = 18,
                                     std::optional<double> lineHeight = std::nullopt)
{
    MkTextStyle style;
    style.fontFamily = mkPinnedTestFontFamily();
    style.fontSize = fontSize;
    style.height = lineHeight;
    return style;
}

// A text box mounted at a fixed place of the viewport.
class MkFixedOriginTextBox : public MkTextBoxHandle
{
public:
    explicit MkFixedOriginTextBox(QPointF origin, std::optional<QSizeF> size = QSizeF(400, 200))
        : origin(origin), size(size)
    {
    }

    std::optional<QSizeF> laidOutSize() const override { return size; }
    QPointF localToGlobal(const QPointF &local) const override { return local + origin; }
    QPointF globalToLocal(const QPointF &global) const override { return global - origin; }

    QPointF origin;
    std::optional<QSizeF> size; // none: not laid out
};
