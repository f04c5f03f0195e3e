/*
 * Feeds sequences of key events to a normalizer and checks which of control, shift, alt and meta
 * it reports for each one. A call to modifiersFor() both updates the tracked state and returns an
 * answer, so the order of calls matters and several tests call it just for its effect. The answer
 * joins the modifiers tracked from events with those the platform reports. A just released
 * modifier can count once more, for a down event on the same physical key. MkTestKeyboard supplies
 * the events, the normalizer and a platform state that the tests set by hand.
 */
#include "key_commands/mk_key_event_normalizer.h"
#include "key_commands/mk_key_test_support.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Scan codes of an X11 PC keyboard.
constexpr quint32 kControlLeft = 37;
constexpr quint32 kShiftLeft = 50;
// Both shift keys send Qt::Key_Shift, so just the scan code tells them apart.
constexpr quint32 kShiftRight = 62;
constexpr quint32 kAltLeft = 64;
constexpr quint32 kSuperLeft = 133;
constexpr quint32 kK = 45;
constexpr quint32 kJ = 44;

// Takes the flags in the order control, shift, alt, meta. Comparing against the whole value also
// catches a modifier that should not be set.
MkKeyEventModifiers only(bool control, bool shift, bool alt, bool meta)
{
    return {control, shift, alt, meta};
}

const MkKeyEventModifiers kNoModifiers{};

TEST(KeyEventNormalizerTest, PressedModifierCountsUntilReleased)
{
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    // The modifier's own down event already counts it, so the state is updated before the answer
    // is formed.
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_Control, kControlLeft)),
              only(true, false, false, false));
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)),
              only(true, false, false, false));
    EXPECT_EQ(normalizer.modifiersFor(keyboard.up(Qt::Key_K, kK)), only(true, false, false, false));
    // The modifier's own release no longer counts it.
    EXPECT_EQ(normalizer.modifiersFor(keyboard.up(Qt::Key_Control, kControlLeft)), kNoModifiers);
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)), kNoModifiers);

    // Control was released above, so here it can come from the platform state alone. Either source
    // is enough to set a modifier.
    keyboard.platform.control = true;
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)),
              only(true, false, false, false));
}

TEST(KeyEventNormalizerTest, SynthesizedModifierDownCountsForNothing)
{
    MkTestKeyboard keyboard;
    // The last argument marks the event as synthesized. Such a down is not tracked, so the K that
    // follows has no control.
    keyboard.normalizer.modifiersFor(
        keyboard.event(MkKeyEventKind::down, Qt::Key_Control, kControlLeft, true));
    EXPECT_EQ(keyboard.normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)), kNoModifiers);
}

TEST(KeyEventNormalizerTest, SynthesizedModifierUpStillReleases)
{
    MkTestKeyboard keyboard;
    keyboard.normalizer.modifiersFor(keyboard.down(Qt::Key_Alt, kAltLeft));
    // Unlike a down, a synthesized up is honoured. If it were ignored, Alt would stay set for the
    // K below.
    keyboard.normalizer.modifiersFor(
        keyboard.event(MkKeyEventKind::up, Qt::Key_Alt, kAltLeft, true));
    EXPECT_EQ(keyboard.normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)), kNoModifiers);
}

TEST(KeyEventNormalizerTest, FamiliesNotKeysAreTracked)
{
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    normalizer.modifiersFor(keyboard.down(Qt::Key_Shift, kShiftLeft));
    normalizer.modifiersFor(keyboard.down(Qt::Key_Shift, kShiftRight));
    // One up clears the whole shift family although the right key has not been released. Tracking
    // holds one state for each family, not a count of held keys.
    normalizer.modifiersFor(keyboard.up(Qt::Key_Shift, kShiftLeft));
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)), kNoModifiers);

    // With the tracked shift gone, the platform state still supplies it while the other shift key
    // is held.
    keyboard.platform.shift = true;
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_J, kJ)),
              only(false, true, false, false));
}

TEST(KeyEventNormalizerTest, ModifierRepeatChangesNothing)
{
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    // A repeat does not start tracking a modifier whose down was never seen, so the K below finds
    // no control.
    normalizer.modifiersFor(keyboard.event(MkKeyEventKind::repeat, Qt::Key_Control, kControlLeft));
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_K, kK)), kNoModifiers);
}

TEST(KeyEventNormalizerTest, SuperKeyIsMeta)
{
    MkTestKeyboard keyboard;
    keyboard.normalizer.modifiersFor(keyboard.down(Qt::Key_Super_L, kSuperLeft));
    EXPECT_EQ(keyboard.normalizer.modifiersFor(keyboard.down(Qt::Key_N, 57)),
              only(false, false, false, true));
}

// One row of the release table: what happens after Alt was pressed and released, and whether the
// tested event still reports alt.
struct ReleaseCase
{
    // Becomes part of the test name, so it must be unique within the suite and hold no spaces.
    const char *name;
    // The events after Alt (physical key kAltLeft) went down and up.
    std::vector<std::pair<MkKeyEventKind, quint32>> before;
    MkKeyEventKind kind;
    quint32 physicalKey;
    bool alt;
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of its raw bytes.
void PrintTo(const ReleaseCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class KeyEventNormalizerReleaseTest : public testing::TestWithParam<ReleaseCase>
{
};

// The events carry Qt::Key_A with a scan code that may be Alt's. The match therefore depends on
// the physical key and not on the logical one.
TEST_P(KeyEventNormalizerReleaseTest, FirstEventAfterReleaseOnTheSamePhysicalKeyKeepsModifier)
{
    const ReleaseCase &testCase = GetParam();
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    normalizer.modifiersFor(keyboard.down(Qt::Key_Alt, kAltLeft));
    normalizer.modifiersFor(keyboard.up(Qt::Key_Alt, kAltLeft));
    // Each event here uses up the remembered release, whatever its kind or key, so a row with
    // earlier events expects no alt.
    for (const auto &[kind, physicalKey] : testCase.before) {
        normalizer.modifiersFor(keyboard.event(kind, Qt::Key_A, physicalKey));
    }
    EXPECT_EQ(
        normalizer.modifiersFor(keyboard.event(testCase.kind, Qt::Key_A, testCase.physicalKey)).alt,
        testCase.alt);
}

// Just the first row expects alt: the first event after the release is a down on the same physical
// key. In SecondDownOnSameKey the first down on kAltLeft takes the remembered Alt, and the second
// one finds nothing left. An up or a repeat on that key does not qualify either.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyEventNormalizerReleaseTest,
    testing::Values(
        ReleaseCase{"DownOnSameKey", {}, MkKeyEventKind::down, kAltLeft, true},
        ReleaseCase{"DownOnOtherKey", {}, MkKeyEventKind::down, kK, false},
        ReleaseCase{"UpOnSameKey", {}, MkKeyEventKind::up, kAltLeft, false},
        ReleaseCase{"RepeatOnSameKey", {}, MkKeyEventKind::repeat, kAltLeft, false},
        ReleaseCase{"AfterOtherKeyDown",
                    {{MkKeyEventKind::down, kK}},
                    MkKeyEventKind::down,
                    kAltLeft,
                    false},
        ReleaseCase{
            "AfterOtherKeyUp", {{MkKeyEventKind::up, kK}}, MkKeyEventKind::down, kAltLeft, false},
        ReleaseCase{"SecondDownOnSameKey",
                    {{MkKeyEventKind::down, kAltLeft}},
                    MkKeyEventKind::down,
                    kAltLeft,
                    false}),
    [](const testing::TestParamInfo<ReleaseCase> &info) { return info.param.name; });

TEST(KeyEventNormalizerTest, UnknownPhysicalKeyMatchesNothing)
{
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    // Physical key 0 stands for an unknown key. Two unknown keys must not be taken for the same
    // one, otherwise the A below would inherit alt from the release.
    normalizer.modifiersFor(keyboard.down(Qt::Key_Alt, 0));
    normalizer.modifiersFor(keyboard.up(Qt::Key_Alt, 0));
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_A, 0)), kNoModifiers);
}

TEST(KeyEventNormalizerTest, SameEventAskedTwiceGetsTheSameAnswer)
{
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    normalizer.modifiersFor(keyboard.down(Qt::Key_Alt, kAltLeft));
    normalizer.modifiersFor(keyboard.up(Qt::Key_Alt, kAltLeft));
    // The event is kept in a variable because asking twice needs an equal event, timestamp
    // included.
    const MkKeyEvent event = keyboard.down(Qt::Key_A, kAltLeft);
    EXPECT_TRUE(normalizer.modifiersFor(event).alt);
    // A second handler: the released keys were cleared by the first answer but the answer holds.
    EXPECT_TRUE(normalizer.modifiersFor(event).alt);
    // An event that differs only in its timestamp is another event.
    MkKeyEvent later = event;
    // The changed timestamp misses the cached answer, so the modifiers are worked out again. The
    // remembered release was already used up, hence no alt.
    ++later.timestamp;
    EXPECT_FALSE(normalizer.modifiersFor(later).alt);
}

TEST(KeyEventNormalizerTest, ResetLeavesOnlyThePlatformState)
{
    MkTestKeyboard keyboard;
    MkKeyEventNormalizer &normalizer = keyboard.normalizer;
    normalizer.modifiersFor(keyboard.down(Qt::Key_Control, kControlLeft));
    normalizer.modifiersFor(keyboard.down(Qt::Key_Alt, kAltLeft));
    normalizer.modifiersFor(keyboard.up(Qt::Key_Alt, kAltLeft));
    // Control is still tracked as held and Alt was just released on this physical key, so all the
    // state that reset() must drop is in play.
    const MkKeyEvent event = keyboard.down(Qt::Key_A, kAltLeft);
    EXPECT_EQ(normalizer.modifiersFor(event), only(true, false, true, false));

    normalizer.reset();
    // The cached answer is gone too.
    EXPECT_EQ(normalizer.modifiersFor(event), kNoModifiers);
    // The platform state is read afresh after a reset. Alt stays off although the event is on
    // kAltLeft, so the remembered release is gone as well.
    keyboard.platform.shift = true;
    EXPECT_EQ(normalizer.modifiersFor(keyboard.down(Qt::Key_A, kAltLeft)),
              only(false, true, false, false));
}

TEST(KeyEventNormalizerTest, QtModifierFlagsMapToTheFourModifiers)
{
    EXPECT_EQ(MkKeyEventModifiers::fromQt(Qt::ControlModifier | Qt::MetaModifier),
              only(true, false, false, true));
    // Flags outside the four modifiers are dropped, so a keypad key compares equal to its plain
    // counterpart.
    EXPECT_EQ(MkKeyEventModifiers::fromQt(Qt::KeypadModifier | Qt::GroupSwitchModifier),
              kNoModifiers);
    EXPECT_EQ(MkKeyEventModifiers::fromQt(Qt::ShiftModifier | Qt::AltModifier),
              only(false, true, true, false));
}

TEST(KeyEventNormalizerTest, DefaultPlatformStateIsQtsKeyboardState)
{
    QWindow window;
    window.show();
    // Built without a platform state, the normalizer falls back to Qt's. The events passed to it
    // below are for K and never mention Shift, so shift can only come from what QTest did to the
    // window.
    MkKeyEventNormalizer normalizer;
    QTest::keyPress(&window, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(normalizer.modifiersFor(MkKeyEvent{MkKeyEventKind::down, Qt::Key_K, kK, false, 1}),
              only(false, true, false, false));
    QTest::keyRelease(&window, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyRelease(&window, Qt::Key_Shift);
    // The timestamp differs from the first event's. With equal events the cached answer, which
    // includes shift, would be returned.
    EXPECT_EQ(normalizer.modifiersFor(MkKeyEvent{MkKeyEventKind::down, Qt::Key_K, kK, false, 2}),
              kNoModifiers);
}

} // namespace
