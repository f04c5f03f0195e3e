/*
 * Bounds the three product maps and builds the texts their entries are looked up by. At the start
 * of a frame prepareFrame empties the maps or trims them by count; while the frame is drawn,
 * keepParagraph adds paragraphs and sheds the oldest by weight. m_paragraphBytes runs alongside
 * the paragraph map, so a removal here either goes through dropOldestParagraph or resets the sum
 * to zero. The key builders depend on their arguments alone, so requests with equal texts share
 * one product.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter_cache.h"

#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include <QStringList>

#include <algorithm>

namespace {

// Nothing happens up to and including the limit; past it the map is cut down to `keep` in one go,
// so a map near its limit is not trimmed again on each frame. With 128 and 64, a map of 129 loses
// 65 entries and can then take 64 more before the next cut.
template <typename Value>
void trim(MkInsertionOrderedMap<Value> &map, qsizetype limit, qsizetype keep)
{
    if (map.size() <= limit) {
        return;
    }
    while (map.size() > keep) {
        map.takeOldest();
    }
}

QString boundsText(const QRectF &bounds)
{
    return QString::number(bounds.left(), 'f', 2) + u'_' + QString::number(bounds.top(), 'f', 2)
           + u'_' + QString::number(bounds.width(), 'f', 2) + u'_'
           + QString::number(bounds.height(), 'f', 2);
}

} // namespace

void RenderCache::prepareFrame(std::optional<double> currentTime, bool hasAnimations)
{
    // A missing time differs from a given one, so going from no time to 0.0 also clears. Without
    // animations the time is not looked at and the products live on from frame to frame.
    if (hasAnimations && currentTime != lastFrameTime) {
        gradientShaders.clear();
        patternTiles.clear();
        paragraphs.clear();
        m_paragraphBytes = 0;
    }
    lastFrameTime = currentTime;
    trim(gradientShaders, kGradientLimit, kGradientTrim);
    trim(patternTiles, kPatternLimit, kPatternTrim);
    // Not done with trim(): each paragraph that leaves must take its weight off m_paragraphBytes
    // too.
    if (paragraphs.size() > kParagraphLimit) {
        while (paragraphs.size() > kParagraphTrim) {
            dropOldestParagraph();
        }
    }
}

// A null paragraph weighs only its key: 100 characters count as 400 bytes.
qint64 RenderCache::paragraphCost(const QString &key, const std::shared_ptr<const MkSvgParagraph> &paragraph)
{
    // The key is held twice: in the order list and in the index.
    return 2 * key.size() * qint64(sizeof(QChar)) + (paragraph ? paragraph->approximateBytes() : 0);
}

void RenderCache::dropOldestParagraph()
{
    const auto [key, paragraph] = paragraphs.takeOldest();
    // Held at zero because the map is public: a paragraph inserted without keepParagraph was never
    // added to the sum, yet its weight is subtracted here.
    m_paragraphBytes = std::max<qint64>(0, m_paragraphBytes - paragraphCost(key, paragraph));
}

void RenderCache::keepParagraph(const QString &key, std::shared_ptr<const MkSvgParagraph> paragraph)
{
    // Weighed before the pointer is moved into the map.
    const qint64 cost = paragraphCost(key, paragraph);
    if (!paragraphs.insert(key, std::move(paragraph))) {
        return;
    }
    m_paragraphBytes += cost;
    // The newest stays even alone over the limit: it is being drawn now.
    while (m_paragraphBytes > kParagraphByteLimit && paragraphs.size() > 1) {
        dropOldestParagraph();
    }
}

QString RenderCache::textKey(const QString &text, const std::optional<QString> &fontFamily,
                             int fontWeight, int fontStyleIndex, const QColor &color,
                             double fontSize, double letterSpacing)
{
    // Size counts to a tenth and spacing to a hundredth, so sizes 16.01 and 16.04 both read
    // fs:16.0 and share a paragraph.
    return QStringLiteral("t:") + QString::number(text.size()) + u':' + text
           + QStringLiteral("|fs:") + QString::number(fontSize, 'f', 1) + QStringLiteral("|ff:")
           + fontFamily.value_or(QStringLiteral("def")) + QStringLiteral("|fw:")
           + QString::number(fontWeight) + QStringLiteral("|fst:") + QString::number(fontStyleIndex)
           + QStringLiteral("|ls:") + QString::number(letterSpacing, 'f', 2) + QStringLiteral("|c:")
           + QString::number(color.rgba());
}

QString RenderCache::patternKey(const QString &patternId, const QRectF &bounds, int tileWidth,
                                int tileHeight)
{
    return QStringLiteral("p:") + patternId + QStringLiteral("|b:") + boundsText(bounds)
           + QStringLiteral("|tw:") + QString::number(tileWidth) + QStringLiteral("|th:")
           + QString::number(tileHeight);
}

QString RenderCache::gradientKey(const QString &gradientId, const QRectF &bounds,
                                 const QList<std::pair<QString, QString>> &attributes)
{
    QStringList entries;
    entries.reserve(attributes.size());
    for (const auto &[name, value] : attributes) {
        entries.append(name + u':' + value);
    }
    return QStringLiteral("g:") + gradientId + QStringLiteral("|b:") + boundsText(bounds)
           + QStringLiteral("|a:") + entries.join(u'|');
}
