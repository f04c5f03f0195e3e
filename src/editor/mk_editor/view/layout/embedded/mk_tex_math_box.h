#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_text_style.h"

#include <QColor>
#include <QFont>
#include <QImage>

#include <functional>
#include <memory>
#include <optional>

class QSvgRenderer;

// A box that sits on a line of text: after layout it knows how far below its top the text's
// alphabetic baseline runs, and it can say how wide it would be given all the room it wants.
class MkBaselineRenderBox : public MkRenderBox
{
public:
    // None when the box has no real baseline.
    virtual std::optional<double> alphabeticBaseline() const = 0;
    // May throw when the box cannot tell.
    virtual double maxIntrinsicWidth() const = 0;
};

// One inline formula, typeset and drawn. The formula is set at the style's font size times the
// text scale factor, with 2 px of room on either side; its baseline is where the picture's depth
// begins. A formula that does not parse shows its source between dollar signs in the style's
// font with a wavy underline, on that font's baseline. The one drawing of a formula: the editor,
// its preview and the export all paint this box.
class MkTexMathBox : public MkBaselineRenderBox
{
public:
    static constexpr double kHorizontalPadding = 2;

    MkTexMathBox();
    ~MkTexMathBox() override;

    // Marks the box for layout when anything differs.
    void setFormula(const QString &tex, const MkTextStyle &style, double textScaleFactor = 1.0);
    const QString &tex() const { return m_tex; }
    const MkTextStyle &style() const { return m_style; }
    double textScaleFactor() const { return m_textScaleFactor; }
    // The picture's ink and the fallback's text; the style's colour (else black) until set.
    void setColor(std::optional<QColor> color);

    // The pixel size the formula is set at.
    double emPixels() const;
    // From now on the box does not wait for its typesetting: until the typesetter's thread
    // answers, the box measures and draws its source as plain text (isPending), then it measures
    // again and runs `typeset` (which may be empty). An answer for a formula the box no longer
    // shows is dropped.
    void typesetInBackground(std::function<void()> typeset);
    // Whether the typesetting is asked for and not there yet (asks on the first call).
    bool isPending() const;
    // Whether the formula did not parse (typesets on the first call). Not while pending.
    bool isFallback() const;
    // The fallback's text: "$" + TeX + "$".
    QString fallbackText() const;
    // The size the box wants, padding included, and its baseline from the top.
    QSizeF naturalSize() const;
    double naturalBaseline() const;

    std::optional<double> alphabeticBaseline() const override;
    double maxIntrinsicWidth() const override;
    void paint(QPainter &painter, QPointF offset) override;

protected:
    void performLayout() override;

private:
    struct Measure
    {
        std::optional<MkTexMathTypesetting> typesetting;
        QSizeF size;
        double baseline = 0;
        bool pending = false;
    };
    const Measure &measure() const;
    Measure measureOf(const MkTexMathTypesetter::Typesetting &typesetting, bool pending) const;
    void takeBackgroundTypesetting(const MkTexMathTypesetter::Typesetting &typesetting);
    QFont fallbackFont() const;
    QColor inkColor() const;
    // The source, with a wavy underline for a formula that does not parse.
    void paintFallback(QPainter &painter, QPointF origin, bool wavy) const;

    QString m_tex;
    MkTextStyle m_style;
    double m_textScaleFactor = 1.0;
    std::optional<QColor> m_color;
    mutable std::optional<Measure> m_measure;
    // Made at the first paint, for the colour it was made with.
    mutable std::unique_ptr<QSvgRenderer> m_renderer;
    mutable QColor m_rendererColor;
    // What the last paint drew (the picture, or the source with or without its underline), for
    // its colour, size, place within a pixel and the wave's phase.
    QImage m_picture;
    int m_pictureKind = 0;
    int m_picturePhase = 0;
    QColor m_pictureColor;
    QPointF m_pictureWithin;
    QSizeF m_pictureArea;
    // Set once the box typesets in the background; an answer finds the box through it.
    std::shared_ptr<MkTexMathBox *> m_backgroundHandle;
    std::function<void()> m_onBackgroundTypeset;
};
