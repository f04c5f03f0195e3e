/*
 * Checks how resolveActiveSwitchChild picks one child of a switch element by its conditions, and
 * which language tags svgAcceptedLanguages derives from a locale. The language conditions are read
 * against a static locale override, so the tests that resolve a switch hold a scope object that
 * sets a known locale first. One test builds its switches node by node and compares ids in a
 * table, while another parses a picture once and resolves the same node under three locales.
 */
#include "pictavia/src/animation/mk_switch_processing.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <gtest/gtest.h>

namespace {

// Puts a locale in the system's place for one test and gives the system's back after it.
class SwitchLocaleScope
{
public:
    explicit SwitchLocaleScope(const QLocale &locale) { SvgCurrentLocale::setOverride(locale); }
    // Clears the override instead of bringing back an earlier one, so scopes must follow one
    // another and not nest: after an inner scope ends, the outer one's locale is gone too.
    ~SwitchLocaleScope() { SvgCurrentLocale::setOverride(std::nullopt); }
};

// A switch whose first child carries the attribute and whose second child has no condition.
std::shared_ptr<SvgNode> switchWith(const char *attribute, const std::optional<QString> &value)
{
    auto node = std::make_shared<SvgNode>(QStringLiteral("switch"));
    auto first = std::make_shared<SvgNode>(QStringLiteral("rect"), QStringLiteral("first"));
    // No value leaves the attribute off, which is not the same as an empty one: an empty
    // systemLanguage makes the child fail, a missing one lets it pass.
    if (value) {
        first->setAttribute(QString::fromUtf8(attribute), *value, *value);
    }
    node->addChild(first);
    node->addChild(std::make_shared<SvgNode>(QStringLiteral("rect"), QStringLiteral("fallback")));
    return node;
}

// Reduces the result to an id that a table row can name. A null result reads as "nothing", which
// no row expects, so it shows up as a mismatch instead of a crash.
QString switchChoice(const char *attribute, const char *value)
{
    const std::shared_ptr<SvgNode> node = switchWith(attribute, QString::fromUtf8(value));
    const std::shared_ptr<SvgNode> chosen = resolveActiveSwitchChild(*node);
    return chosen ? chosen->id().value_or(QString()) : QStringLiteral("nothing");
}

} // namespace

TEST(SvgSwitchProcessing, ChoosesTheFirstChildWhoseConditionsHold)
{
    const SwitchLocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    // The accepted tags here are "en-us" and "en". "en-GB" still matches, but "e" and "eng" do
    // not, so a shared beginning is not enough. One fitting language in a list suffices, whereas
    // one unsupported feature spoils the whole list. Empty values differ as well: an empty
    // systemLanguage fails, an empty requiredFeatures or requiredExtensions passes.
    const struct
    {
        const char *attribute;
        const char *value;
        const char *chosen;
    } cases[] = {
        {"systemLanguage", "en", "first"},
        {"systemLanguage", "EN-us", "first"},
        {"systemLanguage", "en-GB", "first"},
        {"systemLanguage", "fr, de", "fallback"},
        {"systemLanguage", "fr en", "first"},
        {"systemLanguage", ",fr,,en-US,", "first"},
        {"systemLanguage", "", "fallback"},
        {"systemLanguage", "  ", "fallback"},
        {"systemLanguage", "e", "fallback"},
        {"systemLanguage", "eng", "fallback"},
        {"requiredFeatures", "http://www.w3.org/TR/SVG11/feature#Shape", "first"},
        {"requiredFeatures", "HTTP://WWW.W3.ORG/TR/SVG11/FEATURE#SHAPE", "first"},
        {"requiredFeatures", "#Shape", "first"},
        {"requiredFeatures", "shape", "first"},
        {"requiredFeatures", "#Gradient", "fallback"},
        {"requiredFeatures", "", "first"},
        {"requiredFeatures", "#Shape #BasicText svg-static #Filter", "fallback"},
        {"requiredFeatures", "#Shape, #BasicText svgdom", "first"},
        {"requiredExtensions", "http://example.org/ext", "fallback"},
        {"requiredExtensions", "", "first"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(switchChoice(entry.attribute, entry.value), QString::fromUtf8(entry.chosen))
            << entry.attribute << "=\"" << entry.value << "\"";
    }
}

TEST(SvgSwitchProcessing, GivesNothingForOtherTagsAndWhenNoChildQualifies)
{
    const SwitchLocaleScope locale(QLocale(QLocale::English, QLocale::UnitedStates));
    auto node = std::make_shared<SvgNode>(QStringLiteral("switch"));
    EXPECT_EQ(resolveActiveSwitchChild(*node), nullptr);
    auto french = std::make_shared<SvgNode>(QStringLiteral("text"));
    french->setAttribute(QStringLiteral("systemLanguage"), QStringLiteral("fr"));
    node->addChild(french);
    // The only child asks for French under an English locale, and it is not taken as a last
    // resort.
    EXPECT_EQ(resolveActiveSwitchChild(*node), nullptr);

    const std::shared_ptr<SvgNode> other = switchWith("systemLanguage", std::nullopt);
    EXPECT_NE(resolveActiveSwitchChild(*other), nullptr);
    // The tag name is compared with its case, so "Switch" gives nothing even though its child has
    // no condition.
    SvgNode upper(QStringLiteral("Switch"));
    upper.addChild(std::make_shared<SvgNode>(QStringLiteral("rect")));
    EXPECT_EQ(resolveActiveSwitchChild(upper), nullptr);
    SvgNode group(QStringLiteral("g"));
    group.addChild(std::make_shared<SvgNode>(QStringLiteral("rect")));
    EXPECT_EQ(resolveActiveSwitchChild(group), nullptr);
}

TEST(SvgSwitchProcessing, ReadsConditionsOfAParsedPictureUnderTheCurrentLocale)
{
    const SvgDocument document = SvgParser::parse(QStringLiteral(
        "<svg xmlns='http://www.w3.org/2000/svg'><switch>"
        "<text id='de' systemLanguage='de'>Hallo</text>"
        "<text id='zh' systemLanguage='zh-Hans'>你好</text>"
        "<text id='any'>Hello</text></switch></svg>"));
    // The picture is parsed before a locale is set and the same node is asked three times, so the
    // locale has to be read when the switch is resolved, not when it is parsed.
    const SvgNode &node = *document.root()->children().at(0);
    {
        const SwitchLocaleScope locale(QLocale(QLocale::German, QLocale::Switzerland));
        EXPECT_EQ(resolveActiveSwitchChild(node)->id(), QStringLiteral("de"));
    }
    {
        const SwitchLocaleScope locale(QLocale(QLocale::Chinese, QLocale::China));
        // The accepted tags are "zh-hans-cn" and "zh". Neither equals "zh-hans", so the match has
        // to be looser than equality, as with "en-GB" under an American locale.
        EXPECT_EQ(resolveActiveSwitchChild(node)->id(), QStringLiteral("zh"));
    }
    {
        const SwitchLocaleScope locale(QLocale(QLocale::Japanese, QLocale::Japan));
        EXPECT_EQ(resolveActiveSwitchChild(node)->id(), QStringLiteral("any"));
    }
}

TEST(SvgSwitchProcessing, AcceptedLanguagesAreTheFullTagAndTheLanguageCode)
{
    // The full tag comes first, in lower case and with hyphens. The script is part of it for
    // Chinese, as in "zh-hans-cn", but not for English or German.
    EXPECT_EQ(svgAcceptedLanguages(QLocale(QLocale::English, QLocale::UnitedStates)),
              (QStringList{QStringLiteral("en-us"), QStringLiteral("en")}));
    EXPECT_EQ(svgAcceptedLanguages(QLocale(QLocale::Chinese, QLocale::China)),
              (QStringList{QStringLiteral("zh-hans-cn"), QStringLiteral("zh")}));
    EXPECT_EQ(svgAcceptedLanguages(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan)),
              (QStringList{QStringLiteral("zh-hant-tw"), QStringLiteral("zh")}));
    EXPECT_EQ(svgAcceptedLanguages(QLocale(QLocale::German, QLocale::Germany)),
              (QStringList{QStringLiteral("de-de"), QStringLiteral("de")}));
    // The deprecated subtag "iw" reads as its current one.
    EXPECT_EQ(svgAcceptedLanguages(QLocale(QStringLiteral("iw_IL"))),
              (QStringList{QStringLiteral("he-il"), QStringLiteral("he")}));
}
