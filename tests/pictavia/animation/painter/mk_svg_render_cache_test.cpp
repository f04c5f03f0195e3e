/*
 * Tests the cache that keeps gradient brushes, pattern tiles and laid-out paragraphs between
 * paints. A frame starts with prepareFrame, which empties the maps when an animated document's
 * time has changed and otherwise trims those over their limit. During a frame entries pile up,
 * except that keepParagraph holds paragraphs to a byte limit straight away. The last test fixes
 * the exact text of the keys, since two different inputs under one key would draw the wrong
 * product.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_svg_paragraph.h"

#include <gtest/gtest.h>

namespace {

// A null paragraph will do, because these tests count entries and do not draw them.
void fillOneOfEach(RenderCache &cache)
{
    cache.gradientShaders.insert(QStringLiteral("g"), QBrush(Qt::red));
    cache.patternTiles.insert(QStringLiteral("p"), QImage(2, 2, QImage::Format_ARGB32_Premultiplied));
    cache.paragraphs.insert(QStringLiteral("t"), nullptr);
}

bool holdsOneOfEach(const RenderCache &cache)
{
    return cache.gradientShaders.size() == 1 && cache.patternTiles.size() == 1 && cache.paragraphs.size() == 1;
}

// Java's String.hashCode, the 31-multiplier hash a key by hash code would use.
int javaHash(const QString &text)
{
    // Unsigned, so that long texts wrap modulo 2^32; overflow of a signed int would be undefined.
    quint32 hash = 0;
    for (const QChar character : text) {
        hash = 31 * hash + character.unicode();
    }
    return int(hash);
}

} // namespace

TEST(SvgRenderCacheTest, NewAnimationTimesDropTheProductsAndNothingElseDoes)
{
    struct Case
    {
        const char *name;
        bool hasAnimations;
        std::optional<double> first;
        std::optional<double> second;
        bool kept;
    };
    const Case cases[] = {
        {"static, different times", false, 1.0, 2.0, true},
        {"animated, same time", true, 1.5, 1.5, true},
        {"animated, both without time", true, std::nullopt, std::nullopt, true},
        {"animated, new time", true, 1.0, 2.0, false},
        {"animated, time to none", true, 1.0, std::nullopt, false},
    };
    for (const Case &testCase : cases) {
        RenderCache cache;
        // The first call records the starting time, and the entries go in after it, so the second
        // call alone decides whether they stay.
        cache.prepareFrame(testCase.first, testCase.hasAnimations);
        fillOneOfEach(cache);
        cache.prepareFrame(testCase.second, testCase.hasAnimations);
        EXPECT_EQ(holdsOneOfEach(cache), testCase.kept) << testCase.name;
        if (!testCase.kept) {
            EXPECT_TRUE(cache.gradientShaders.isEmpty() && cache.patternTiles.isEmpty() && cache.paragraphs.isEmpty())
                << testCase.name;
        }
        // The time is recorded in the static case as well, even though it drops nothing there.
        EXPECT_EQ(cache.lastFrameTime, testCase.second) << testCase.name;
    }
}

TEST(SvgRenderCacheTest, ThePaintersRepaintsKeepTheEntriesOfItsTime)
{
    // An empty document adds no entries of its own, so the exact count of one per map still holds
    // after a paint.
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral("<svg/>")));
    AnimatedSvgPainter painter(document, {}, {}, {}, 3.0, true);
    MkRecordingSvgCanvas canvas;
    // Sets the cache's time to 3.0 before it is filled. The second paint is then a repaint at the
    // same time, as happens when a widget is redrawn without the animation moving on.
    painter.paint(canvas, QSizeF(10, 10));
    fillOneOfEach(painter.renderCache());
    painter.paint(canvas, QSizeF(10, 10));
    EXPECT_TRUE(holdsOneOfEach(painter.renderCache()));
    EXPECT_EQ(painter.renderCache().lastFrameTime, 3.0);
}

TEST(SvgRenderCacheTest, FrameStartTrimsEachMapToItsOldestHalfGone)
{
    RenderCache cache;
    for (int index = 0; index < 600; ++index) {
        cache.paragraphs.insert(QStringLiteral("t%1").arg(index), nullptr);
    }
    for (int index = 0; index < 129; ++index) {
        cache.gradientShaders.insert(QStringLiteral("g%1").arg(index), QBrush());
    }
    for (int index = 0; index < 65; ++index) {
        cache.patternTiles.insert(QStringLiteral("p%1").arg(index), QImage());
    }
    // Replacing a value does not make its key newer.
    cache.gradientShaders.insertOrAssign(QStringLiteral("g0"), QBrush(Qt::blue));
    // Everything inserted during a paint stays until the next frame starts.
    EXPECT_EQ(cache.paragraphs.size(), 600);
    // No time and no animations, so whatever disappears here goes through trimming and not through
    // a change of time.
    cache.prepareFrame(std::nullopt, false);
    ASSERT_EQ(cache.paragraphs.size(), 256);
    // 600 - 256 = 344, so the entries left are t344 to t599, the newest ones.
    EXPECT_EQ(cache.paragraphs.oldest().first, QStringLiteral("t344"));
    EXPECT_TRUE(cache.paragraphs.contains(QStringLiteral("t599")));
    EXPECT_EQ(cache.gradientShaders.size(), 64);
    // Given a new value last of all, g0 is still the first to go, because age counts from the
    // first insertion. Of 129 gradients 64 stay, starting at g65.
    EXPECT_FALSE(cache.gradientShaders.contains(QStringLiteral("g0")));
    EXPECT_EQ(cache.gradientShaders.oldest().first, QStringLiteral("g65"));
    EXPECT_EQ(cache.patternTiles.size(), 32);

    // At or under the limit nothing goes.
    RenderCache full;
    for (int index = 0; index < RenderCache::kGradientLimit; ++index) {
        full.gradientShaders.insert(QString::number(index), QBrush());
    }
    full.prepareFrame(std::nullopt, false);
    EXPECT_EQ(full.gradientShaders.size(), RenderCache::kGradientLimit);
}

TEST(SvgRenderCacheTest, ParagraphsKeptWithinOneFrameStayUnderTheirWeight)
{
    MkSvgParagraph::Style style;
    style.text = QString(20000, u'W');
    const auto paragraph = std::make_shared<const MkSvgParagraph>(style);
    // Each UTF-16 unit takes two bytes, so the estimate has to exceed 40000 for the text alone.
    ASSERT_GT(paragraph->approximateBytes(), 20000 * 2);
    const qint64 weight = paragraph->approximateBytes();
    // More than twice as many as fit under the limit, so older ones must be dropped on the way,
    // whatever one paragraph weighs.
    const int count = int(2 * RenderCache::kParagraphByteLimit / weight) + 2;
    RenderCache cache;
    for (int index = 0; index < count; ++index) {
        // The same shared paragraph goes in under new keys and is weighed for each of them, which
        // saves laying out a long text again and again.
        cache.keepParagraph(QStringLiteral("t%1").arg(index), paragraph);
        // Checked after each insertion and without any prepareFrame, as one long frame could
        // otherwise grow without bound.
        ASSERT_LE(cache.paragraphBytes(), RenderCache::kParagraphByteLimit) << index;
    }
    EXPECT_LT(cache.paragraphs.size(), count);
    EXPECT_TRUE(cache.paragraphs.contains(QStringLiteral("t%1").arg(count - 1)));
    EXPECT_FALSE(cache.paragraphs.contains(QStringLiteral("t0")));
    // A key kept twice weighs once.
    const qint64 before = cache.paragraphBytes();
    cache.keepParagraph(QStringLiteral("t%1").arg(count - 1), paragraph);
    EXPECT_EQ(cache.paragraphBytes(), before);
    // One paragraph over the weight alone stays: it is the one being drawn.
    RenderCache single;
    MkSvgParagraph::Style huge;
    huge.text = QString(MkSvgParagraph::kMaxTextUnits, u'W');
    single.keepParagraph(QStringLiteral("huge"), std::make_shared<const MkSvgParagraph>(huge));
    EXPECT_EQ(single.paragraphs.size(), 1);
}

TEST(SvgRenderCacheTest, KeysNameEveryInputAndTheTextsThemselves)
{
    // Without a font family the key says def. Opaque black is 0xFF000000, or 4278190080 in
    // decimal.
    const QString plain = RenderCache::textKey(QStringLiteral("Hello"), std::nullopt, 400, 0, QColor(Qt::black), 16, 0);
    EXPECT_TRUE(plain.endsWith(QStringLiteral("|fs:16.0|ff:def|fw:400|fst:0|ls:0.00|c:4278190080")))
        << plain.toStdString();
    // The 1 after t is the text's length. Size keeps one decimal, so 12.26 becomes 12.3; spacing
    // keeps two, and 1.005 prints as 1.00 because the nearest double lies just below it. The
    // colour is 0x80FF0000, with alpha first.
    EXPECT_EQ(RenderCache::textKey(QStringLiteral("a"), QStringLiteral("Roboto, serif"), 700, 1,
                                   QColor(255, 0, 0, 128), 12.26, 1.005),
              QStringLiteral("t:1:a|fs:12.3|ff:Roboto, serif|fw:700|fst:1|ls:1.00|c:2164195328"));
    EXPECT_EQ(RenderCache::patternKey(QStringLiteral("dots"), QRectF(1, 2.005, 30, 40.5), 30, 41),
              QStringLiteral("p:dots|b:1.00_2.00_30.00_40.50|tw:30|th:41"));
    // Attributes appear in the order given, so the same ones listed differently would make another
    // key.
    EXPECT_EQ(RenderCache::gradientKey(QStringLiteral("fade"), QRectF(0, 0, 10, 10),
                                       {{QStringLiteral("x1"), QStringLiteral("0")},
                                        {QStringLiteral("spreadMethod"), QStringLiteral("pad")}}),
              QStringLiteral("g:fade|b:0.00_0.00_10.00_10.00|a:x1:0|spreadMethod:pad"));

    // Texts a hash would confuse get entries of their own.
    ASSERT_EQ(javaHash(QStringLiteral("Aa")), javaHash(QStringLiteral("BB")));
    RenderCache cache;
    for (const char *text : {"Aa", "BB"}) {
        cache.paragraphs.insert(
            RenderCache::textKey(QString::fromLatin1(text), std::nullopt, 400, 0, QColor(Qt::black), 16, 0), nullptr);
        cache.gradientShaders.insert(
            RenderCache::gradientKey(QStringLiteral("g"), QRectF(), {{QStringLiteral("href"), QString::fromLatin1(text)}}),
            QBrush());
    }
    EXPECT_EQ(cache.paragraphs.size(), 2);
    EXPECT_EQ(cache.gradientShaders.size(), 2);
    // A text cannot pass for another text with other fields.
    EXPECT_NE(RenderCache::textKey(QStringLiteral("x|fs:1.0|ff:a"), QStringLiteral("b"), 400, 0, Qt::black, 16, 0),
              RenderCache::textKey(QStringLiteral("x"), QStringLiteral("a|fs:16.0|ff:b"), 400, 0, Qt::black, 1, 0));
}
