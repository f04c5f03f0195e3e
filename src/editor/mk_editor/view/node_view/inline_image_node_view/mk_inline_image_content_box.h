#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class MkEditorViewHost;

// What an inline image or media chip shows inside its 2-px side padding.
enum class MkInlineImageContentKind {
    // A filled box with a centred 20-px glyph: loading, broken, and the media chips.
    glyphBox,
    // The decoded picture, fitted and clipped to the rounded rectangle.
    picture,
    // A picture that could not be decoded: the 24 px error glyph box.
    pictureError,
    // A picture still being decoded: nothing yet.
    empty,
};

// The box an inline image or a media chip is drawn in, filling its placeholder in the text.
// It takes the presses on it: a primary tap, a secondary press (the context menu), and shows
// its tooltip; everything else it is told by its view at each build.
class MkInlineImageContentBox : public MkRenderBox
{
public:
    static constexpr double kSidePadding = 2;
    static constexpr double kCornerRadius = 4;
    static constexpr double kGlyphSize = 20;
    static constexpr double kErrorBoxSide = 24;

    struct Inputs
    {
        MkInlineImageContentKind kind = MkInlineImageContentKind::glyphBox;
        QImage picture;
        QString glyph;
        bool outlinedGlyph = true;
        MkArgb fill = 0xFFE6E0E9;
        MkArgb glyphColor = 0xFF49454F;
        // Empty shows none.
        QString tooltip;
        // None: a primary tap does nothing.
        std::function<void()> onPrimaryTap;
        // The secondary press, at its viewport point.
        std::function<void(QPointF viewportPosition)> onSecondaryTapDown;
        std::function<MkEditorViewHost *()> host;
    };

    void configure(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // Where the content is drawn, inside the side padding, in the box's coordinates.
    QRectF contentRect() const;

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    QString toolTipAt(QPointF localPosition) const override;
    bool claimsPointerDown(QPointF localPosition) const override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;

protected:
    void performLayout() override;
    bool hitTestSelf(QPointF position) override;

private:
    void paintGlyph(QPainter &painter, const QRectF &area) const;

    Inputs m_inputs;
    bool m_primaryPressed = false;
};
