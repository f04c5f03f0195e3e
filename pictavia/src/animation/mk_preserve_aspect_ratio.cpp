/*
 * Computes the rectangle a content box takes inside a viewport. The attribute text is first
 * reduced to words, which give an align word and a meet or slice choice; these then pick one
 * common scale and the share of leftover space placed before the box on each axis. A box without
 * area and the align word "none" leave early with the viewport itself, which stretches each axis
 * separately.
 */
#include "pictavia/src/animation/mk_preserve_aspect_ratio.h"

#include "pictavia/src/animation/mk_svg_number.h"
#include "foundation/mk_text.h"

#include <QList>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// White space as the ECMAScript "\\s" class has it: the trimming set without U+0085.
bool isViewportSeparator(QChar character)
{
    return character.unicode() != 0x85 && mkIsWhiteSpace(character.unicode());
}

} // namespace

SvgViewportLayout resolveSvgViewportLayout(const std::optional<QString> &preserveAspectRatio,
                                           QSizeF contentSize, const QRectF &viewport)
{
    // Written as "not greater" so that a NaN size also falls back to the viewport.
    if (!(contentSize.width() > 0) || !(contentSize.height() > 0)) {
        return {viewport, false};
    }
    // The words between runs of white space, without "defer" in any letter case.
    QList<QStringView> words;
    if (preserveAspectRatio) {
        const QStringView text = svgTrimmed(*preserveAspectRatio);
        qsizetype at = 0;
        while (at < text.size()) {
            while (at < text.size() && isViewportSeparator(text.at(at))) {
                ++at;
            }
            const qsizetype start = at;
            while (at < text.size() && !isViewportSeparator(text.at(at))) {
                ++at;
            }
            // The words are views into the caller's text, which outlives them. A word is empty
            // only when separators end the text, and "defer" is dropped at any position.
            const QStringView word = text.sliced(start, at - start);
            if (!word.isEmpty() && word.compare(u"defer", Qt::CaseInsensitive) != 0) {
                words.append(word);
            }
        }
    }
    // The first word is the align word and the last one may be "slice", so two words are needed:
    // "slice" alone is read as an align word and gives a centred meet.
    const QString align = words.isEmpty() ? QStringLiteral("xmidymid") : words.constFirst().toString().toLower();
    const bool isSlice =
        words.size() >= 2 && words.constLast().toString().toLower() == QLatin1String("slice");
    if (align == QLatin1String("none")) {
        return {viewport, false};
    }
    const double scaleX = viewport.width() / contentSize.width();
    const double scaleY = viewport.height() / contentSize.height();
    double scale = std::numeric_limits<double>::quiet_NaN();
    // std::min and std::max give a result that depends on argument order when one side is NaN, so
    // a NaN on either axis is passed on explicitly.
    if (!std::isnan(scaleX) && !std::isnan(scaleY)) {
        scale = isSlice ? std::max(scaleX, scaleY) : std::min(scaleX, scaleY);
    }
    // An axis whose keyword is missing or unknown is centred.
    const double factorX = align.contains(QLatin1String("xmin"))   ? 0.0
                           : align.contains(QLatin1String("xmax")) ? 1.0
                                                                   : 0.5;
    const double factorY = align.contains(QLatin1String("ymin"))   ? 0.0
                           : align.contains(QLatin1String("ymax")) ? 1.0
                                                                   : 0.5;
    const double width = contentSize.width() * scale;
    const double height = contentSize.height() * scale;
    // A 100 by 50 box in a 200 by 200 viewport at the origin has scales 2 and 4. Meet takes 2,
    // giving 200 by 100 at top 50; slice takes 4, giving 400 by 200 at left -100, since the
    // leftover space is then negative.
    const double left = viewport.left() + (viewport.width() - width) * factorX;
    const double top = viewport.top() + (viewport.height() - height) * factorY;
    return {QRectF(left, top, width, height), isSlice};
}
