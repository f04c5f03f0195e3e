/*
 * Checks the text form of key strokes and sequences, in both directions, and how strokes are built
 * from events. Parsing is lenient about case, modifier order and aliases, while serializing gives
 * one canonical form that parses back to an equal value. That round trip holds for keys the parser
 * knows; other keys still serialize, but their text may be rejected. Further tests check that
 * equal sequences act as the same hash key and that the modifiers of a stroke come from the
 * normalizer.
 */
#include "key_commands/mk_key_sequence.h"
#include "key_commands/mk_key_stroke.h"
#include "key_commands/mk_key_test_support.h"

#include <QHash>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// A text to parse and the canonical text it must serialize to.
struct ParseCase
{
    const char16_t *text;
    const char16_t *serialized;
};

void PrintTo(const ParseCase &testCase, std::ostream *out)
{
    *out << '"' << QString::fromUtf16(testCase.text).toStdString() << '"';
}

class KeySequenceParseTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(KeySequenceParseTest, ParsesAndSerializesInCanonicalForm)
{
    const ParseCase &testCase = GetParam();
    const std::optional<MkKeySequence> parsed =
        MkKeySequence::parse(QString::fromUtf16(testCase.text));
    // Ends the test when parsing fails, since the lines below dereference the result.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->serialize(), QString::fromUtf16(testCase.serialized));
    // The text form reads back as the same sequence.
    EXPECT_EQ(MkKeySequence::parse(parsed->serialize()), parsed);
}

// Modifiers may come in any order, even after the key, and are written as Ctrl, Shift, Alt, Meta
// with duplicates merged. Of several keys in one stroke the last wins, so "Ctrl+A+B" becomes
// "Ctrl+B", and an unknown word before the key is ignored, so "Foo+A" becomes "A". White space and
// a byte order mark around the text are trimmed, and runs of spaces separate strokes.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeySequenceParseTest,
    testing::Values(ParseCase{u"ctrl+s", u"Ctrl+S"}, ParseCase{u"Control+S", u"Ctrl+S"},
                    ParseCase{u"s+ctrl", u"Ctrl+S"}, ParseCase{u" Ctrl+S ", u"Ctrl+S"},
                    ParseCase{u"\uFEFFCtrl+S\t", u"Ctrl+S"},
                    ParseCase{u"shift+ctrl+k", u"Ctrl+Shift+K"},
                    ParseCase{u"meta+alt+shift+ctrl+k", u"Ctrl+Shift+Alt+Meta+K"},
                    ParseCase{u"cmd+o", u"Meta+O"}, ParseCase{u"command+o", u"Meta+O"},
                    ParseCase{u"ctrl+ctrl+a", u"Ctrl+A"}, ParseCase{u"Ctrl+A+B", u"Ctrl+B"},
                    ParseCase{u"Foo+A", u"A"}, ParseCase{u"esc", u"Escape"},
                    ParseCase{u"ESCAPE", u"Escape"}, ParseCase{u"bracketleft", u"["},
                    ParseCase{u"BracketRight", u"]"}, ParseCase{u"[", u"["},
                    ParseCase{u"enter", u"Enter"}, ParseCase{u"tab", u"Tab"},
                    ParseCase{u"pagedown", u"PageDown"}, ParseCase{u"PageUp", u"PageUp"},
                    ParseCase{u"arrowup", u"ArrowUp"}, ParseCase{u"ArrowDown", u"ArrowDown"},
                    ParseCase{u"arrowleft", u"ArrowLeft"}, ParseCase{u"arrowright", u"ArrowRight"},
                    ParseCase{u"7", u"7"}, ParseCase{u"g g", u"G G"}, ParseCase{u"g   g", u"G G"},
                    ParseCase{u"  p x ", u"P X"}, ParseCase{u"ctrl+k ctrl+c", u"Ctrl+K Ctrl+C"}));

class KeySequenceRejectTest : public testing::TestWithParam<const char16_t *>
{
};

// Rejection means an empty optional for the whole text, not a sequence of the strokes that did
// parse.
TEST_P(KeySequenceRejectTest, RejectsText)
{
    EXPECT_FALSE(MkKeySequence::parse(QString::fromUtf16(GetParam())).has_value());
}

// A stroke needs a known key, so modifiers alone fail, and an unknown word in last place fails
// although "Foo+A" is accepted. "Ctrl + S" splits at its spaces into strokes without a key. A tab
// is trimmed at the ends but does not separate strokes, so "g\tg" fails. One bad stroke rejects
// the whole sequence, as in "g foo".
INSTANTIATE_TEST_SUITE_P(Texts, KeySequenceRejectTest,
                         testing::Values(u"", u" ", u"+", u"Ctrl", u"Ctrl+Shift", u"Ctrl+",
                                         u"Ctrl++", u"Ctrl+/", u";", u"F5", u"Space", u"Home",
                                         u"Delete", u"Ctrl + S", u"A+Foo", u"g\tg", u"g foo",
                                         u"16777268", u"Ctrl+Alt+Del"));

TEST(KeyStrokeTest, SingleStrokeParsesLikeASequenceOfOne)
{
    const std::optional<MkKeyStroke> stroke = MkKeyStroke::parse(QStringLiteral("shift+g"));
    ASSERT_TRUE(stroke.has_value());
    // The flags after the key are control, shift and alt, in that order.
    EXPECT_EQ(*stroke, MkKeyStroke::canonical(Qt::Key_G, false, true));
    // A space is no part of a single stroke's syntax.
    EXPECT_FALSE(MkKeyStroke::parse(QStringLiteral("g g")).has_value());
}

TEST(KeyStrokeTest, KeysWithoutTokenSerializeAsTheirCodeThatDoesNotParseBack)
{
    const MkKeyStroke functionKey = MkKeyStroke::canonical(Qt::Key_F5, true);
    // A key without a token is written as its decimal Qt key code, here "Ctrl+16777268". The
    // parser does not accept such numbers.
    EXPECT_EQ(functionKey.serialize(), QStringLiteral("Ctrl+%1").arg(int(Qt::Key_F5)));
    EXPECT_FALSE(MkKeyStroke::parse(functionKey.serialize()).has_value());
    // The keypad's Enter is not Enter.
    EXPECT_EQ(MkKeyStroke::canonical(Qt::Key_Enter).serialize(),
              QString::number(int(Qt::Key_Enter)));
    // Qt::Key_Return is the main Enter key and owns the "Enter" token. Giving Qt::Key_Enter the
    // same text would make two unequal strokes look alike.
    EXPECT_EQ(MkKeyStroke::canonical(Qt::Key_Return).serialize(), QStringLiteral("Enter"));
    EXPECT_NE(MkKeyStroke::canonical(Qt::Key_Enter), MkKeyStroke::canonical(Qt::Key_Return));
    EXPECT_EQ(MkKeyStroke::canonical(Qt::Key_Space).serialize(),
              QString::number(int(Qt::Key_Space)));
}

TEST(KeyStrokeTest, PunctuationKeysSerializeAsTheirCharacter)
{
    // Serializing covers more keys than parsing does: "Ctrl+/" and ";" are among the rejected
    // texts above.
    EXPECT_EQ(MkKeyStroke::canonical(Qt::Key_Slash).serialize(), QStringLiteral("/"));
    EXPECT_EQ(MkKeyStroke::canonical(Qt::Key_Semicolon, false, true).serialize(),
              QStringLiteral("Shift+;"));
    // Holds beyond ASCII too: the result is the character itself, not its code number.
    EXPECT_EQ(MkKeyStroke::canonical(Qt::Key_Adiaeresis).serialize(), QStringLiteral("Ä"));
}

TEST(KeyStrokeTest, StrokeFromKeypadDigitEqualsMainRowDigit)
{
    MkTestKeyboard keyboard;
    // The logical key is the same Qt::Key_7 as on the main row. The keypad flag and the native
    // codes differ, and neither may end up in the stroke.
    const QKeyEvent keypadSeven(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, 79, 0xffb7, 0x10);
    const std::optional<MkKeyEvent> event = MkKeyEvent::fromQKeyEvent(keypadSeven);
    ASSERT_TRUE(event.has_value());
    const MkKeyStroke stroke = MkKeyStroke::fromEvent(*event, keyboard.normalizer);
    EXPECT_EQ(stroke, MkKeyStroke::canonical(Qt::Key_7));
    EXPECT_EQ(stroke.serialize(), QStringLiteral("7"));
}

TEST(KeyStrokeTest, StrokeFromEventTakesTheNormalizersModifiers)
{
    MkTestKeyboard keyboard;
    // Called to record that Control is held; the answer is not needed.
    keyboard.normalizer.modifiersFor(keyboard.down(Qt::Key_Control, 37));
    // Alt is known just to the platform and Control just from the event above. The stroke must
    // carry both, so it takes the normalizer's joined answer.
    keyboard.platform.alt = true;
    const MkKeyStroke stroke =
        MkKeyStroke::fromEvent(keyboard.down(Qt::Key_K, 45), keyboard.normalizer);
    EXPECT_EQ(stroke, MkKeyStroke::canonical(Qt::Key_K, true, false, true));
}

TEST(KeySequenceTest, EqualSequencesFindTheSameMapEntry)
{
    QHash<MkKeySequence, int> map;
    map.insert(MkKeySequence::keys({Qt::Key_G, Qt::Key_G}), 1);
    map.insert(MkKeySequence::single(Qt::Key_G), 2);
    map.insert(MkKeySequence::modified(Qt::Key_G, false, true), 3);

    // Three entries show that both the number of strokes and the modifiers take part in equality.
    // The lookups below use freshly parsed sequences, so they succeed only if equal sequences also
    // hash alike.
    EXPECT_EQ(map.size(), 3);
    EXPECT_EQ(map.value(*MkKeySequence::parse(QStringLiteral("g g"))), 1);
    EXPECT_EQ(map.value(*MkKeySequence::parse(QStringLiteral("G"))), 2);
    EXPECT_EQ(map.value(*MkKeySequence::parse(QStringLiteral("Shift+g"))), 3);
    EXPECT_NE(MkKeySequence::keys({Qt::Key_G, Qt::Key_G}), MkKeySequence::single(Qt::Key_G));
    // The order of strokes counts, so "P X" and "X P" can be bound to different commands.
    EXPECT_NE(MkKeySequence::keys({Qt::Key_P, Qt::Key_X}),
              MkKeySequence::keys({Qt::Key_X, Qt::Key_P}));
}

TEST(KeySequenceTest, ConstructorsBuildTheStrokesTheirTextsName)
{
    EXPECT_EQ(MkKeySequence::modified(Qt::Key_F, true, true).serialize(),
              QStringLiteral("Ctrl+Shift+F"));
    // The fourth argument of modified() is meta, after control and shift; the text shows a swapped
    // flag at once.
    EXPECT_EQ(MkKeySequence::modified(Qt::Key_N, false, false, true).serialize(),
              QStringLiteral("Meta+N"));
    EXPECT_EQ(MkKeySequence::keys({Qt::Key_O, Qt::Key_S}).serialize(), QStringLiteral("O S"));
    EXPECT_EQ(MkKeySequence::single(Qt::Key_PageDown).serialize(), QStringLiteral("PageDown"));
}

} // namespace
