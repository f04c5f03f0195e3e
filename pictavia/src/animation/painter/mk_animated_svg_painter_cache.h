#pragma once

#include "foundation/mk_insertion_ordered_map.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class MkSvgParagraph;

// The painter's expensive products, kept across its paints and shared by every element that
// needs the same one: gradient shaders, pattern tiles and laid-out paragraphs, each under a text
// that names what it depends on. A new animation time drops them; every frame start trims the
// maps to bound their memory.
class RenderCache
{
public:
    static constexpr qsizetype kGradientLimit = 128;
    static constexpr qsizetype kGradientTrim = 64;
    static constexpr qsizetype kPatternLimit = 64;
    static constexpr qsizetype kPatternTrim = 32;
    static constexpr qsizetype kParagraphLimit = 512;
    static constexpr qsizetype kParagraphTrim = 256;
    // Paragraphs hold every glyph's outline; within one frame the oldest go past this weight.
    static constexpr qint64 kParagraphByteLimit = 32LL * 1024 * 1024;

    // A replaced value keeps its key's place, so the oldest keys are the first inserted.
    MkInsertionOrderedMap<QBrush> gradientShaders;
    MkInsertionOrderedMap<QImage> patternTiles;
    MkInsertionOrderedMap<std::shared_ptr<const MkSvgParagraph>> paragraphs;
    // The time of the previous frame.
    std::optional<double> lastFrameTime;

    // Called by the painter before anything of a frame is drawn.
    void prepareFrame(std::optional<double> currentTime, bool hasAnimations);
    // Keeps the paragraph, then drops the oldest while the kept ones weigh more than the limit.
    void keepParagraph(const QString &key, std::shared_ptr<const MkSvgParagraph> paragraph);
    // The weight of the paragraphs kept through keepParagraph.
    qint64 paragraphBytes() const { return m_paragraphBytes; }

    // "t:<length>:<text>|fs:16.0|ff:def|fw:400|fst:0|ls:0.00|c:4278190080". The text itself is
    // in the key, after its length so no text can run into the fields that follow.
    static QString textKey(const QString &text, const std::optional<QString> &fontFamily,
                           int fontWeight, int fontStyleIndex, const QColor &color,
                           double fontSize, double letterSpacing);
    // "p:<id>|b:<left>_<top>_<width>_<height>|tw:<pixels>|th:<pixels>".
    static QString patternKey(const QString &patternId, const QRectF &bounds, int tileWidth,
                              int tileHeight);
    // "g:<id>|b:<bounds as in the pattern key>|a:<name>:<value>|<name>:<value>...", the
    // resolved gradient's attributes in their order.
    static QString gradientKey(const QString &gradientId, const QRectF &bounds,
                               const QList<std::pair<QString, QString>> &attributes);

private:
    static qint64 paragraphCost(const QString &key, const std::shared_ptr<const MkSvgParagraph> &paragraph);
    void dropOldestParagraph();

    qint64 m_paragraphBytes = 0;
};
