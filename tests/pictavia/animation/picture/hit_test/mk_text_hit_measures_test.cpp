/*
 * Checks the text side of hit testing: how a string is normalised, split into clusters and
 * measured, and how attributes place the resulting box. Most tests build a small document, pick
 * nodes by id and hand them to the state's functions, since font size, spacing, weight and
 * direction come from the node. Expected positions are written in terms of the measured width,
 * height and baseline wherever possible, so they do not rest on the metrics of one font. The
 * remaining cases pin down defaults, clamping and what unreadable attribute values give.
 */
#include "tests/pictavia/animation/picture/hit_test/mk_hit_test_fixture.h"

#include <gtest/gtest.h>

namespace {

// Takes zero-terminated UTF-16, so combining marks and right-to-left letters can be written as
// escapes and the string ends at the first zero unit.
QString measuresText(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(TextHitMeasures, NormalisationComposesTheListedPairsAndClustersKeepTheirMarks)
{
    struct Case
    {
        const char16_t *text;
        const char16_t *normalized;
        // Clusters expected from the normalised text, not from the text as written.
        QStringList clusters;
    };
    const Case cases[] = {
        {u"e\u0301", u"\u00E9", {measuresText(u"\u00E9")}},
        // The second mark has nothing to compose with and joins the same cluster.
        {u"e\u0301\u0308x", u"\u00E9\u0308x", {measuresText(u"\u00E9\u0308"), QStringLiteral("x")}},
        {u"C\u0327a\u0300N\u0303", u"\u00C7\u00E0\u00D1",
         {measuresText(u"\u00C7"), measuresText(u"\u00E0"), measuresText(u"\u00D1")}},
        // A mark without a listed composition stays as written.
        {u"q\u0301", u"q\u0301", {measuresText(u"q\u0301")}},
        // Hebrew and Arabic marks are outside the composing blocks: the text comes back as it
        // was, and the marks still join their letters.
        {u"\u05E9\u05B8\u05DC", u"\u05E9\u05B8\u05DC", {measuresText(u"\u05E9\u05B8"), measuresText(u"\u05DC")}},
        {u"\u0628\u064E\u062A", u"\u0628\u064E\u062A", {measuresText(u"\u0628\u064E"), measuresText(u"\u062A")}},
        {u"plain", u"plain", {"p", "l", "a", "i", "n"}},
        // A leading mark is a cluster of its own.
        {u"\u0301a", u"\u0301a", {measuresText(u"\u0301"), QStringLiteral("a")}},
        {u"", u"", {}},
    };
    for (const Case &testCase : cases) {
        const QString text = measuresText(testCase.text);
        // Composition runs first, so a letter and its mark may already be one character when
        // clusters are formed. In the first case e and U+0301 become U+00E9, and the cluster holds
        // one character instead of two.
        const QString normalized = AnimatedSvgPictureState::normalizeHitTestTextToNFC(text);
        EXPECT_EQ(normalized, measuresText(testCase.normalized)) << text.toStdString();
        EXPECT_EQ(AnimatedSvgPictureState::segmentTextIntoGraphemeClusters(normalized), testCase.clusters)
            << text.toStdString();
    }
    // The pair lookup returns the composed code point, or no value if the pair is not listed. Y
    // with a grave accent has a composed form in Unicode, U+1EF2, yet none is expected here, so
    // this is not full Unicode composition. Both upper and lower case bases need their own
    // entries.
    EXPECT_EQ(AnimatedSvgPictureState::composeHitTestCharacter(U'y', 0x0301), std::optional<char32_t>(0xFD));
    EXPECT_EQ(AnimatedSvgPictureState::composeHitTestCharacter(U'Y', 0x0300), std::nullopt);
    EXPECT_EQ(AnimatedSvgPictureState::composeHitTestCharacter(U'c', 0x0327), std::optional<char32_t>(0xE7));
}

// Digits and spaces have no strong direction and are passed over: "12 " before an Arabic letter
// still gives right to left, while in "123abc" the a decides before the Hebrew letter is reached.
// Digits alone fall back to left to right. A direction attribute of rtl wins even over Latin
// letters.
TEST(TextHitMeasures, DirectionComesFromTheFirstStrongLetterUnlessDirectionIsRtl)
{
    HitTestPicture picture(hitTestSvg("<text id=\"t\" x=\"10\" y=\"50\">a</text>"
                                      "<text id=\"r\" direction=\"rtl\" x=\"10\" y=\"80\">a</text>"));
    SvgNode &text = picture.node("t");
    EXPECT_EQ(picture.state().measureText(measuresText(u"\u05E9\u05DC\u05D5\u05DD"), text).direction,
              Qt::RightToLeft);
    EXPECT_EQ(picture.state().measureText(measuresText(u"12 \u0645"), text).direction, Qt::RightToLeft);
    EXPECT_EQ(picture.state().measureText(QStringLiteral("123abc \u05E9"), text).direction, Qt::LeftToRight);
    EXPECT_EQ(picture.state().measureText(QStringLiteral("123"), text).direction, Qt::LeftToRight);
    EXPECT_EQ(picture.state().measureText(QStringLiteral("abc"), picture.node("r")).direction, Qt::RightToLeft);
}

TEST(TextHitMeasures, AMeasureHasTheLinesWidthHeightAndBaseline)
{
    HitTestPicture picture(hitTestSvg("<text id=\"t\" font-size=\"20\">a</text>"
                                      "<text id=\"zero\" font-size=\"0\">a</text>"
                                      "<text id=\"none\">a</text>"
                                      "<text id=\"spaced\" font-size=\"20\" letter-spacing=\"5\">a</text>"));
    AnimatedSvgPictureState &state = picture.state();
    // The node supplies the style and the string is passed separately, so the text measured need
    // not be the text in the document.
    const TextMeasure one = state.measureText(QStringLiteral("M"), picture.node("t"));
    const TextMeasure three = state.measureText(QStringLiteral("MMM"), picture.node("t"));
    EXPECT_EQ(one.fontSize, 20);
    EXPECT_GT(one.width, 5);
    // Three equal glyphs should be three times as wide; half a unit is allowed for rounding in the
    // font metrics.
    EXPECT_NEAR(three.width, 3 * one.width, 0.5);
    EXPECT_GT(one.height, 15);
    EXPECT_GT(one.baseline, 0);
    EXPECT_LT(one.baseline, one.height);
    // Spacing is added after each character, the last one included, so three characters gain 3 * 5
    // = 15 and not 10. The attribute and the explicit third argument must give the same width.
    EXPECT_NEAR(state.measureText(QStringLiteral("MMM"), picture.node("spaced")).width, three.width + 15, 0.5);
    EXPECT_NEAR(state.measureText(QStringLiteral("MMM"), picture.node("t"), 5).width, three.width + 15, 0.5);
    // A font size of zero is raised to 1, so the measure keeps a usable size, while a missing font
    // size gives the default of 16.
    EXPECT_EQ(state.measureText(QStringLiteral("M"), picture.node("zero")).fontSize, 1);
    EXPECT_EQ(state.measureText(QStringLiteral("M"), picture.node("none")).fontSize, 16);
    // The copy takes the new width and keeps the height.
    EXPECT_EQ(one.copyWith(200).width, 200);
    EXPECT_EQ(one.copyWith(200).height, one.height);
}

// Each case describes the top of the box as 50 less the shift, less a share of the baseline, less
// a share of the height. The alphabetic default uses the full baseline, hanging uses neither,
// middle and central use half the height, and ideographic uses all of it.
TEST(TextHitMeasures, BaselinesPlaceTheGlyphBox)
{
    struct Case
    {
        const char *attributes;
        // The expected top as y less this many units, in terms of the measure.
        double baselineFactor;
        double heightFactor;
        // A positive shift raises the text, so it makes the top smaller. With a font size of 20,
        // super gives 0.6 * 20 = 12, sub gives -12 and 50% gives 10. A plain 10000 is limited to
        // 4096.
        double shift;
    };
    const Case cases[] = {
        {"", 1, 0, 0},
        {"dominant-baseline=\"hanging\"", 0, 0, 0},
        {"dominant-baseline=\"text-before-edge\"", 0, 0, 0},
        {"dominant-baseline=\" Central \"", 0, 0.5, 0},
        {"dominant-baseline=\"middle\"", 0, 0.5, 0},
        {"dominant-baseline=\"ideographic\"", 0, 1, 0},
        {"dominant-baseline=\"mathematical\"", 1, 0, 0},
        {"alignment-baseline=\"hanging\"", 0, 0, 0},
        {"baseline-shift=\"super\"", 1, 0, 12},
        {"baseline-shift=\"sub\"", 1, 0, -12},
        {"baseline-shift=\"50%\"", 1, 0, 10},
        {"baseline-shift=\"10000\"", 1, 0, 4096},
        {"baseline-shift=\"-3px\"", 1, 0, -3},
        {"baseline-shift=\"baseline\"", 1, 0, 0},
    };
    for (const Case &testCase : cases) {
        HitTestPicture picture(hitTestSvg(
            (QStringLiteral("<text id=\"t\" font-size=\"20\" ") + QString::fromUtf8(testCase.attributes)
             + QStringLiteral(">a</text>"))
                .toUtf8()
                .constData()));
        SvgNode &text = picture.node("t");
        const TextMeasure measure = picture.state().measureText(QStringLiteral("a"), text);
        // With the middle baseline and no shift this is 50 less half the height, which centres the
        // box on y = 50.
        const double expected = 50 - testCase.shift - testCase.baselineFactor * measure.baseline
                                - testCase.heightFactor * measure.height;
        EXPECT_NEAR(AnimatedSvgPictureState::resolveTextTopFromBaseline(measure, text, 50), expected, 1e-6)
            << testCase.attributes;
        // The path variant returns the distance from the baseline position to the centre of the
        // box, so it is the same top taken relative to 50, plus half the height. For the middle
        // baseline it comes to 0.
        EXPECT_NEAR(AnimatedSvgPictureState::resolveTextPathCenterOffset(measure, text),
                    expected - 50 + measure.height / 2, 1e-6)
            << testCase.attributes;
    }
    // A number stored in the variant is limited in the same way as the text form, and an empty
    // variant or an unreadable percentage gives no shift.
    EXPECT_EQ(AnimatedSvgPictureState::resolveBaselineShift(QVariant(10000.0), 20), 4096);
    EXPECT_EQ(AnimatedSvgPictureState::resolveBaselineShift(QVariant(), 20), 0);
    EXPECT_EQ(AnimatedSvgPictureState::resolveBaselineShift(QVariant(QStringLiteral("x%")), 20), 0);
    // The keywords are not clamped.
    EXPECT_EQ(AnimatedSvgPictureState::resolveBaselineShift(QVariant(QStringLiteral("super")), 10000), 6000);
}

// Keywords are matched without regard to case, and spaces around lengthAdjust are dropped. An
// unknown writing mode falls back to horizontal, and an older name such as tb-rl maps to its
// modern equivalent. Node d sets nothing itself, which shows that the anchor and the writing mode
// are inherited from the group.
TEST(TextHitMeasures, AttributesResolveToTheirKeywords)
{
    HitTestPicture picture(hitTestSvg(
        "<text id=\"a\" text-anchor=\"MIDDLE\" writing-mode=\"tb-rl\" lengthAdjust=\" SpacingAndGlyphs \">a</text>"
        "<text id=\"b\" text-anchor=\"end\" writing-mode=\"vertical-lr\"><textPath id=\"p\" spacing=\"AUTO\"/></text>"
        "<text id=\"c\" text-anchor=\" end\" writing-mode=\"sideways\" lengthAdjust=\"spacing\">a</text>"
        "<g text-anchor=\"middle\" writing-mode=\"vertical-rl\"><text id=\"d\">a</text></g>"));
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextAnchor(picture.node("a")), TextAnchor::middle);
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextAnchor(picture.node("b")), TextAnchor::end);
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextAnchor(picture.node("d")), TextAnchor::middle);
    EXPECT_EQ(AnimatedSvgPictureState::resolveWritingMode(picture.node("a")), WritingMode::verticalRl);
    EXPECT_EQ(AnimatedSvgPictureState::resolveWritingMode(picture.node("b")), WritingMode::verticalLr);
    EXPECT_EQ(AnimatedSvgPictureState::resolveWritingMode(picture.node("c")), WritingMode::horizontalTb);
    EXPECT_EQ(AnimatedSvgPictureState::resolveWritingMode(picture.node("d")), WritingMode::verticalRl);
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextLengthAdjust(picture.node("a")), TextLengthAdjust::spacingAndGlyphs);
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextLengthAdjust(picture.node("c")), TextLengthAdjust::spacing);
    // Without a lengthAdjust attribute only the spacing is adjusted, just as when the keyword is
    // written out.
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextLengthAdjust(picture.node("d")), TextLengthAdjust::spacing);
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextPathSpacing(picture.node("p")), TextPathSpacing::automatic);
    // An element without a spacing attribute counts as exact.
    EXPECT_EQ(AnimatedSvgPictureState::resolveTextPathSpacing(picture.node("a")), TextPathSpacing::exact);
}

TEST(TextHitMeasures, StartOffsetsAndTextLengths)
{
    struct OffsetCase
    {
        const char *value;
        double offset;
    };
    // The path length passed in is 200, so 50% gives 100, and results are kept between 0 and 200:
    // -5 becomes 0, while 250 and 150% (300) become 200. A value that cannot be read starts at 0.
    for (const OffsetCase &testCase : {OffsetCase{"50%", 100}, OffsetCase{"-5", 0}, OffsetCase{"250", 200},
                                       OffsetCase{"40", 40}, OffsetCase{"x%", 0}, OffsetCase{"150%", 200}}) {
        HitTestPicture picture(hitTestSvg((QStringLiteral("<text><textPath id=\"p\" startOffset=\"")
                                           + QString::fromUtf8(testCase.value) + QStringLiteral("\"/></text>"))
                                              .toUtf8()
                                              .constData()));
        EXPECT_EQ(AnimatedSvgPictureState::parseTextPathStartOffset(picture.node("p"), 200), testCase.offset)
            << testCase.value;
    }
    struct LengthCase
    {
        const char *value;
        // No value means that the text keeps its natural length. Zero, negative and unreadable
        // values all give this, so a caller that gets a length can divide by it.
        std::optional<double> length;
    };
    for (const LengthCase &testCase : {LengthCase{"200px", 200}, LengthCase{"200", 200}, LengthCase{"0", std::nullopt},
                                       LengthCase{"abc", std::nullopt}, LengthCase{"-4", std::nullopt},
                                       LengthCase{"50%", 50}}) {
        HitTestPicture picture(hitTestSvg((QStringLiteral("<text id=\"t\" textLength=\"")
                                           + QString::fromUtf8(testCase.value) + QStringLiteral("\">a</text>"))
                                              .toUtf8()
                                              .constData()));
        EXPECT_EQ(AnimatedSvgPictureState::resolveTextLength(picture.node("t")), testCase.length) << testCase.value;
    }
}

// Text is measured for hit testing in the weight it is painted in: "bolder" and "lighter" step
// from the weight of the parent of the element that says them.
TEST(TextHitMeasures, RelativeWeightsStepFromTheParentsWeightAsWhenPainted)
{
    // Steps follow the CSS table: bolder goes from 400 to 700 but from 100 only to 400, and
    // lighter goes from 700 to 400 but from 900 only to 700. Each case thus ends at normal or bold
    // and can be checked against two reference widths.
    HitTestPicture picture(hitTestSvg("<g font-family=\"DejaVu Sans\" font-size=\"20\">"
                                      "<text id=\"normal\">a</text>"
                                      "<text id=\"bold\" font-weight=\"bold\">a</text>"
                                      "<text id=\"bolder\" font-weight=\"bolder\">a</text>"
                                      "<text id=\"styled\" style=\"font-weight: bolder\">a</text>"
                                      "<g style=\"font-weight: bolder\"><text id=\"inherited\">a</text></g>"
                                      "<g font-weight=\"bold\"><text id=\"lighter\" font-weight=\"lighter\">a</text></g>"
                                      "<g font-weight=\"100\"><text id=\"thinBolder\" font-weight=\"bolder\">a</text></g>"
                                      "<g style=\"font-weight: 900\"><text id=\"blackLighter\" font-weight=\"lighter\">a</text></g>"
                                      "</g>"));
    AnimatedSvgPictureState &state = picture.state();
    // Six wide letters add up the small difference between the faces, so it stands well clear of
    // the tolerance below.
    const auto width = [&](const char *id) { return state.measureText(QStringLiteral("WWWWWW"), picture.node(id)).width; };
    const double normal = width("normal");
    const double bold = width("bold");
    // If both weights were drawn with the same face, all widths would be equal and the cases below
    // would pass without showing anything, so the test stops here.
    ASSERT_GT(bold - normal, 1) << "the bold face is wider";
    struct Case
    {
        const char *id;
        double expected;
    };
    // The step has to start from the parent's weight: for "thinBolder" that is 100 and gives
    // normal, whereas a step from the default 400 would give bold. The weight may come from an
    // attribute, from a style or from an enclosing group.
    for (const Case &entry : {Case {"bolder", bold}, Case {"styled", bold}, Case {"inherited", bold},
                              Case {"lighter", normal}, Case {"thinBolder", normal}, Case {"blackLighter", bold}}) {
        EXPECT_NEAR(width(entry.id), entry.expected, 0.01) << entry.id;
    }
}
