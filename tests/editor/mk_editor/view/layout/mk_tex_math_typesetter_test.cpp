/*
 * Checks how TeX formulas become SVG pictures with metrics, and how a box measures and paints
 * them. A box reaches its typesetter through the installed one, so the tests install a typesetter
 * before they give the box a formula. Formulas are typeset either while the caller waits or by
 * request, with the answer delivered through the event loop. Until an answer comes, or when a
 * formula does not parse, the box shows its source text instead. Tests with the real engine
 * compare against stored metrics or a second engine, while the painting tests use a fake whose
 * answers they control.
 */
#include "editor/mk_editor/view/layout/embedded/mk_fake_tex_math_typesetter.h"
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_box.h"
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"
#include "foundation/mk_exceptions.h"
#include "support/mk_test_paths.h"
#include "theme/mk_theme_font.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPicture>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// A file that cannot be opened or parsed gives an empty object, so callers check the number of
// formulas or the first formula's text before they rely on it.
QJsonObject goldens()
{
    QFile file(mkTestFixturePath(QStringLiteral("mathjax/golden.json")));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                          : QJsonObject();
}

MkTextStyle mathStyle(double size)
{
    MkTextStyle style;
    style.fontSize = size;
    return style;
}

// Runs the event loop until `done` holds or a minute has passed; whether it holds.
bool processEventsUntil(const std::function<bool()> &done)
{
    // The deadline keeps a lost answer from hanging the test run. Answers are delivered by the
    // event loop, so a plain wait without processing events would not see them.
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(TexMathTypesetterTest, FormulasMatchTheMetricsThatNodeComputedWithTheSameBundle)
{
    const QJsonObject golden = goldens();
    const QJsonArray formulas = golden.value(QStringLiteral("formulas")).toArray();
    // Three plain formulas, then ones shaped by attributes that nodes set, inherit or default,
    // and a framed box whose border colour comes from a style.
    ASSERT_EQ(formulas.size(), 10);
    // The em is the font size used for the box below: 18 * 1.1 = 19.8. Both paths must use the
    // same size for one set of stored numbers to fit both.
    const double em = golden.value(QStringLiteral("em")).toDouble();
    ASSERT_DOUBLE_EQ(em, 19.8);
    MkMathJaxTypesetter typesetter;
    ASSERT_TRUE(typesetter.isAvailable()) << "the bundle beside the tests";
    MkTexMathTypesetter::install(&typesetter);
    for (const QJsonValue &value : formulas) {
        const QJsonObject formula = value.toObject();
        const QString tex = formula.value(QStringLiteral("tex")).toString();
        const auto typesetting = typesetter.typeset(tex, em);
        ASSERT_TRUE(typesetting) << tex.toStdString();
        // The markup has to match character for character, while the box sizes below are allowed a
        // hundredth of a pixel.
        EXPECT_EQ(QString::fromUtf8(typesetting->svg), formula.value(QStringLiteral("svg")).toString())
            << tex.toStdString();
        MkTexMathBox box;
        box.setFormula(tex, mathStyle(18 * 1.1));
        ASSERT_FALSE(box.isFallback()) << tex.toStdString();
        box.layout(MkBoxConstraints{});
        // The stored width covers the formula alone, so the padding on both sides is taken off the
        // box's width. No such correction is made for the height or the baseline.
        const double padding = 2 * MkTexMathBox::kHorizontalPadding;
        EXPECT_NEAR(box.size().width() - padding, formula.value(QStringLiteral("width")).toDouble(), 0.01)
            << tex.toStdString();
        EXPECT_NEAR(box.size().height(), formula.value(QStringLiteral("height")).toDouble(), 0.01)
            << tex.toStdString();
        ASSERT_TRUE(box.alphabeticBaseline());
        EXPECT_NEAR(*box.alphabeticBaseline(), formula.value(QStringLiteral("baseline")).toDouble(),
                    0.01)
            << tex.toStdString();
    }
    // The installed pointer refers to a local typesetter, so it is cleared before that object is
    // destroyed and a later test's box could reach it.
    MkTexMathTypesetter::install(nullptr);
}

TEST(TexMathTypesetterTest, ATexThatDoesNotParseGivesNoTypesettingAndTheBoxFallsBack)
{
    MkMathJaxTypesetter typesetter;
    ASSERT_TRUE(typesetter.isAvailable());
    // Asking twice at the same size shows that a failed formula is remembered as a failure too.
    // The valid formula at the end shows that errors do not leave the engine unusable.
    EXPECT_FALSE(typesetter.typeset(QStringLiteral("\\frac{a}"), 19.8));
    EXPECT_FALSE(typesetter.typeset(QStringLiteral("\\frac{a}"), 19.8)) << "from the cache";
    EXPECT_FALSE(typesetter.typeset(QStringLiteral("\\nosuchmacro"), 19.8));
    EXPECT_TRUE(typesetter.typeset(QStringLiteral("x^2"), 19.8));

    MkTexMathTypesetter::install(&typesetter);
    MkTexMathBox box;
    // The box takes the same broken formula as above, so its fallback comes from the installed
    // typesetter's missing answer and not from a missing typesetter.
    box.setFormula(QStringLiteral("\\frac{a}"), mathStyle(19.8));
    EXPECT_TRUE(box.isFallback());
    box.layout(MkBoxConstraints{});
    // The fallback text is the TeX source put back between dollar signs.
    EXPECT_EQ(box.fallbackText(), QStringLiteral("$\\frac{a}$"));
    EXPECT_GT(box.size().width(), 40);
    // The fallback draws ink.
    QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground a pixel with any alpha counts as ink, whatever colour the text has.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    box.paint(painter, QPointF());
    painter.end();
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(inked, 20);
    MkTexMathTypesetter::install(nullptr);
}

TEST(TexMathTypesetterTest, ATypesetFormulaIsPaintedInTheTextColour)
{
    MkMathJaxTypesetter typesetter;
    MkTexMathTypesetter::install(&typesetter);
    MkTexMathBox box;
    box.setFormula(QStringLiteral("\\frac{a}{b}"), mathStyle(40));
    box.setColor(QColor(200, 0, 0));
    box.layout(MkBoxConstraints{});
    // The image has the size of the laid-out box, so layout has to come before it is created.
    QImage image(box.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    box.paint(painter, QPointF());
    painter.end();
    int red = 0;
    int other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Untouched background is skipped. An edge pixel halfway between white and the text
            // colour is about (228, 128, 128) and counts as red, since 228 > 168. A black pixel
            // would count as other, and so does a very faint edge, which is why a few others are
            // tolerated below.
            if (pixel == Qt::white) {
                continue;
            }
            (pixel.red() > pixel.green() + 40 ? red : other) += 1;
        }
    }
    EXPECT_GT(red, 50);
    EXPECT_LT(other, red / 4);
    MkTexMathTypesetter::install(nullptr);
}

TEST(TexMathTypesetterTest, AnswersThatAreNotTypesettingsAreFormatErrors)
{
    // An error reported by the engine is a proper answer that says the formula has no typesetting.
    // It gives an empty result, unlike the malformed answers below, which throw.
    EXPECT_FALSE(MkMathJaxTypesetter::decodeAnswer(R"({"error":"Missing argument"})"));
    const auto typeset = MkMathJaxTypesetter::decodeAnswer(
        R"({"svg":"<svg/>","width":2,"height":1.5,"depth":0.25})");
    ASSERT_TRUE(typeset);
    EXPECT_EQ(typeset->widthEx, 2);
    EXPECT_EQ(typeset->depthEx, 0.25);
    // The inputs are an empty text, an array instead of an object, missing metrics, a missing
    // picture and a width of the wrong type.
    for (const char *bad : {"", "[]", R"({"svg":"<svg/>"})", R"({"width":1,"height":1})",
                            R"({"svg":"<svg/>","width":"wide","height":1})"}) {
        EXPECT_THROW(MkMathJaxTypesetter::decodeAnswer(bad), MkException) << bad;
    }
}

TEST(TexMathTypesetterTest, AMissingBundleMakesEveryFormulaFallBack)
{
    MkMathJaxTypesetter typesetter(QStringLiteral("/nonexistent/mk_mathjax.js"));
    EXPECT_FALSE(typesetter.isAvailable());
    // Without a bundle the ordinary call quietly gives no typesetting, so a box can fall back,
    // while the lower-level JSON call reports the same state as an exception.
    EXPECT_FALSE(typesetter.typeset(QStringLiteral("x^2"), 19.8));
    EXPECT_THROW(typesetter.typesetToJson(QStringLiteral("x^2"), 19.8), MkStateException);
}

} // namespace

TEST(TexMathTypesetterTest, RequestsAreAnsweredFromTheEnginesThreadTogetherAndThenCached)
{
    MkMathJaxTypesetter typesetter;
    ASSERT_TRUE(typesetter.isAvailable());
    const QStringList formulas{QStringLiteral("x^2"), QStringLiteral("\\frac{1}{n}"),
                               QStringLiteral("\\frac{a}"), QStringLiteral("\\sqrt{b}")};
    // The outer optional tells whether an answer has arrived, the inner one whether the formula
    // could be typeset. A formula that does not parse therefore still ends the wait. The list has
    // its full size from the start, so each callback can write to its own index in whatever order
    // the answers come.
    QList<std::optional<MkTexMathTypesetter::Typesetting>> answers(formulas.size());
    for (qsizetype index = 0; index < formulas.size(); ++index) {
        const MkTexMathTypesetter::Lookup lookup = typesetter.typesetOrRequest(
            formulas.at(index), 19.8,
            [&answers, index](const MkTexMathTypesetter::Typesetting &typesetting) {
                answers[index] = typesetting;
            });
        EXPECT_FALSE(lookup.known) << formulas.at(index).toStdString();
    }
    // The same formula asked again while under way waits for the same answer.
    bool again = false;
    EXPECT_FALSE(typesetter.typesetOrRequest(formulas.first(), 19.8,
                                             [&again](const auto &) { again = true; })
                     .known);
    // Five requests were made but four formulas wait, because the repeated one joins the request
    // already under way. The event loop has not run since the first request, so no answer has been
    // taken off the count yet.
    EXPECT_EQ(typesetter.waitingCount(), formulas.size());
    ASSERT_TRUE(processEventsUntil([&] {
        return std::all_of(answers.cbegin(), answers.cend(),
                           [](const auto &answer) { return answer.has_value(); });
    }));
    // The second callback for the first formula has run by the time the four answers are in, so
    // joining a request loses no caller.
    EXPECT_TRUE(again);
    EXPECT_EQ(typesetter.waitingCount(), 0);
    // A separate typesetter has its own engine and cache, so its blocking answers are an
    // independent check on the requested ones.
    MkMathJaxTypesetter other;
    for (qsizetype index = 0; index < formulas.size(); ++index) {
        // What a second engine makes of it, waiting for it.
        EXPECT_EQ(*answers.at(index), other.typeset(formulas.at(index), 19.8))
            << formulas.at(index).toStdString();
        // No callback is given here: the answer is already known and comes back in the lookup
        // itself.
        const MkTexMathTypesetter::Lookup cached =
            typesetter.typesetOrRequest(formulas.at(index), 19.8, {});
        EXPECT_TRUE(cached.known);
        EXPECT_EQ(cached.typesetting, *answers.at(index));
    }
    EXPECT_FALSE(answers.at(2)->has_value()) << "a formula that does not parse";
}

TEST(TexMathTypesetterTest, ABoxInTheBackgroundShowsItsSourceUntilTheEngineAnswers)
{
    const QJsonObject formula =
        goldens().value(QStringLiteral("formulas")).toArray().first().toObject();
    const QString tex = formula.value(QStringLiteral("tex")).toString();
    // Guards against missing stored data, since an empty formula would make the comparisons below
    // meaningless.
    ASSERT_FALSE(tex.isEmpty());
    MkMathJaxTypesetter typesetter;
    MkTexMathTypesetter::install(&typesetter);
    MkTexMathBox box;
    int answered = 0;
    // Background typesetting is chosen before the formula is set, so that setting it makes a
    // request instead of waiting for the engine.
    box.typesetInBackground([&answered] { ++answered; });
    box.setFormula(tex, mathStyle(18 * 1.1));
    box.layout(MkBoxConstraints{});
    // Pending and fallback are separate states, although the box shows its source text in both.
    // Fallback means that the formula has been answered and cannot be typeset.
    EXPECT_TRUE(box.isPending());
    EXPECT_FALSE(box.isFallback());
    // While pending, the width is that of the source text in the box's own font, plus the padding
    // on each side.
    const QFontMetricsF metrics(mkFontFromTextStyle(mathStyle(18 * 1.1), QGuiApplication::font()));
    EXPECT_NEAR(box.size().width(),
                metrics.horizontalAdvance(box.fallbackText()) + 2 * MkTexMathBox::kHorizontalPadding,
                0.01);
    ASSERT_TRUE(processEventsUntil([&] { return answered > 0; }));
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(box.isPending());
    EXPECT_FALSE(box.isFallback());
    // The answer changes what the box has to measure, from source text to formula, so it is laid
    // out again before its size is compared with the stored metrics.
    box.layout(MkBoxConstraints{});
    EXPECT_NEAR(box.size().width() - 2 * MkTexMathBox::kHorizontalPadding,
                formula.value(QStringLiteral("width")).toDouble(), 0.01);
    EXPECT_NEAR(box.size().height(), formula.value(QStringLiteral("height")).toDouble(), 0.01);
    MkTexMathTypesetter::install(nullptr);
}

TEST(TexMathTypesetterTest, ATypesetterGoneWithRequestsUnderWayDeliversNothing)
{
    int delivered = 0;
    {
        // The requests are made and the typesetter is destroyed without the event loop running in
        // between, so any answer could only be delivered after it is gone. The counter lives
        // outside the scope, so that such a late delivery would be seen.
        MkMathJaxTypesetter typesetter;
        for (int index = 0; index < 20; ++index) {
            typesetter.typesetOrRequest(QStringLiteral("x_{%1}").arg(index), 19.8,
                                        [&delivered](const auto &) { ++delivered; });
        }
    }
    MkMathJaxTypesetter later;
    // Once a later engine has answered, anything the first one posted has long arrived.
    bool answered = false;
    later.typesetOrRequest(QStringLiteral("y"), 19.8, [&answered](const auto &) { answered = true; });
    ASSERT_TRUE(processEventsUntil([&] { return answered; }));
    EXPECT_EQ(delivered, 0);
}

namespace {

// The largest difference of any channel between two pictures of the same size.
int largestChannelDifference(const QImage &one, const QImage &other)
{
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = other.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    return largest;
}

// Calls the condition once for each pixel and returns how many satisfy it.
int pixelsWhere(const QImage &image, const std::function<bool(const QColor &)> &holds)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += holds(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST(TexMathTypesetterTest, RepaintsDrawThePictureWhereItLiesAndInTheColourItHasNow)
{
    // The fake answers with a plain box of known size, so the expected drawing can be made here
    // without the script engine.
    MkFakeTexMathTypesetter typesetter;
    // Edges that fall within pixels, so that a picture off by a fraction shows.
    typesetter.setTypesetting(QStringLiteral("x"), MkFakeTexMathTypesetter::boxTypesetting(2.3, 1.7, 0.4));
    MkScopedTexMathTypesetter installed{typesetter};
    MkTexMathBox box;
    box.setFormula(QStringLiteral("x"), mathStyle(20));
    box.setColor(QColor(200, 0, 0));
    box.layout(MkBoxConstraints{});
    // The SVG leaves its colour open as currentColor, which this renderer is not told about. It is
    // replaced by #c80000, the same colour as the (200, 0, 0) given to the box, as hexadecimal c8
    // is 200.
    QSvgRenderer reference(MkFakeTexMathTypesetter::boxTypesetting(2.3, 1.7, 0.4)
                                     .svg.replace("currentColor", "#c80000"));
    ASSERT_TRUE(reference.isValid());
    // One offset lies on whole pixels and two lie between them, so a picture kept from one place
    // cannot serve unchanged at the next.
    for (const QPointF offset : {QPointF(0, 0), QPointF(3.25, 5.5), QPointF(7.75, 0.125)}) {
        const auto paintedAt = [&](const std::function<void(QPainter &)> &paint) {
            QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            paint(painter);
            painter.end();
            return image;
        };
        // The reference is drawn straight from the SVG into the box's inner area, moved right by
        // the padding and narrowed by it on both sides. Antialiasing is turned on so that its
        // partly covered edges can match the box's.
        const QImage direct = paintedAt([&](QPainter &painter) {
            painter.setRenderHint(QPainter::Antialiasing);
            reference.render(&painter, QRectF(offset.x() + MkTexMathBox::kHorizontalPadding,
                                              offset.y(),
                                              box.size().width() - 2 * MkTexMathBox::kHorizontalPadding,
                                              box.size().height()));
        });
        // Twice: the second paint copies what the first filled.
        for (int round = 0; round < 2; ++round) {
            const QImage painted = paintedAt([&](QPainter &painter) { box.paint(painter, offset); });
            // A difference of up to 2 in a channel allows for rounding. A picture shifted by a
            // quarter pixel would change the edges far more.
            EXPECT_LE(largestChannelDifference(painted, direct), 2)
                << offset.x() << ", " << offset.y() << " round " << round;
        }
    }
    // Where the last paint was: only the colour differs.
    box.setColor(QColor(0, 0, 200));
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    box.paint(painter, QPointF(7.75, 0.125));
    painter.end();
    // Size and position are those of the last red paint, so a picture kept without regard to
    // colour would leave red pixels here. The second check allows none at all.
    EXPECT_GT(pixelsWhere(image, [](const QColor &pixel) { return pixel.blue() > pixel.red() + 40; }),
              50);
    EXPECT_EQ(pixelsWhere(image, [](const QColor &pixel) { return pixel.red() > pixel.blue() + 40; }),
              0);
}

TEST(TexMathTypesetterTest, EnginesStartedForManyFormulasStopOnceIdleAndTheFirstStillAnswers)
{
    MkMathJaxTypesetter typesetter;
    // A short idle time lets the test see engines stop within its own waiting limit.
    typesetter.setIdleEngineMilliseconds(300);
    // The most engines that ran while the formulas were typeset; none when some never came.
    const auto typesetAll = [&typesetter](const QString &pattern, int count) -> qsizetype {
        int answered = 0;
        qsizetype most = 0;
        for (int index = 0; index < count; ++index) {
            typesetter.typesetOrRequest(pattern.arg(index), 19.8,
                                        [&answered](const auto &typesetting) {
                                            answered += typesetting ? 1 : 0;
                                        });
        }
        // The number of running engines is sampled at each check of the wait, before the end is
        // tested, so the peak is seen while formulas are still under way.
        const bool done = processEventsUntil([&] {
            most = std::max(most, typesetter.runningEngineCount());
            return answered == count;
        });
        return done ? most : 0;
    };
    // Many formulas waiting at once set every engine to work (one where one core is all).
    EXPECT_EQ(typesetAll(QStringLiteral("x_{%1}"), 60), typesetter.engineCount());
    // After the idle time the extra engines stop, but one stays. The next call shows that this one
    // answers a single formula without others being started.
    ASSERT_TRUE(processEventsUntil([&] { return typesetter.runningEngineCount() == 1; }));
    EXPECT_EQ(typesetAll(QStringLiteral("y^{%1}"), 1), 1);
    // And again for the next many.
    EXPECT_EQ(typesetAll(QStringLiteral("z_{%1}"), 60), typesetter.engineCount());
}

TEST(TexMathTypesetterTest, RepaintsDrawASourceWhereItLiesWithItsUnderlineOnlyWhenItDoesNotParse)
{
    MkFakeTexMathTypesetter typesetter;
    // The fake holds its answers back until answerRequests is called, so the test decides exactly
    // when the box leaves the pending state.
    typesetter.setDeferred(true);
    MkScopedTexMathTypesetter installed{typesetter};
    MkTexMathBox box;
    // An empty callback is accepted. The test looks at the box's state itself and needs no notice.
    box.typesetInBackground({});
    box.setFormula(QStringLiteral("\\\\nope"), mathStyle(20));
    box.setColor(QColor(200, 0, 0));
    box.layout(MkBoxConstraints{});
    // Draws the box on the same white ground either directly or by way of a recording. The
    // recorded form serves as the reference for what the box paints from a kept picture.
    const auto paintedAt = [&](QPointF offset, bool recorded) {
        QImage image(120, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        if (recorded) {
            // A picture records the drawing itself: what the box draws straight on a device.
            QPicture picture;
            QPainter recorder(&picture);
            box.paint(recorder, offset);
            recorder.end();
            painter.drawPicture(0, 0, picture);
        } else {
            box.paint(painter, offset);
        }
        painter.end();
        return image;
    };
    const QPointF offset(3.25, 5.5);
    ASSERT_TRUE(box.isPending());
    // Taken while the answer is held back, this is the source without an underline, and the later
    // images are compared with it.
    const QImage plain = paintedAt(offset, false);
    EXPECT_LE(largestChannelDifference(plain, paintedAt(offset, true)), 2);
    // Repeating the paint at the same place must give exactly the same pixels, so no rounding is
    // allowed here, unlike in the comparison with the recording.
    EXPECT_LE(largestChannelDifference(paintedAt(offset, false), plain), 0) << "the second paint";
    // Answered: the formula does not parse, and its source gains the wave.
    typesetter.answerRequests();
    ASSERT_TRUE(box.isFallback());
    // The text, colour and offset are those of the plain image. A picture kept from the pending
    // state would lack the wave and differ from the recording.
    const QImage underlined = paintedAt(offset, false);
    EXPECT_LE(largestChannelDifference(underlined, paintedAt(offset, true)), 2);
    // Elsewhere on the line the wave's pattern lies otherwise.
    const QPointF further(10.75, 5.5);
    EXPECT_LE(largestChannelDifference(paintedAt(further, false), paintedAt(further, true)), 2);
    // Both images show the same source at the same place, so the additional inked pixels come from
    // the underline.
    EXPECT_GT(pixelsWhere(underlined, [](const QColor &pixel) { return pixel != Qt::white; }),
              pixelsWhere(plain, [](const QColor &pixel) { return pixel != Qt::white; }));
}
