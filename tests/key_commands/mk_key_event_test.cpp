/*
 * Checks how a QKeyEvent is turned into the program's own key event. A table covers the kind and
 * the logical key, with scan code and timestamp expected to pass through unchanged. Events that
 * are not a press or release give no result. A separate test covers the synthesized flag, which
 * depends on whether Qt marks the event as spontaneous.
 */
#include "key_commands/mk_key_event.h"
#include "key_commands/mk_key_test_support.h"

#include <QKeyEvent>
#include <QSpontaneKeyEvent>

#include <gtest/gtest.h>

namespace {

// One input event and its expected conversion.
struct ConversionCase
{
    const char *name;
    QEvent::Type type;
    int key;
    bool autoRepeat;
    // Empty when the conversion must yield no event at all; logicalKey is not checked then.
    std::optional<MkKeyEventKind> kind;
    int logicalKey;
};

void PrintTo(const ConversionCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class KeyEventConversionTest : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(KeyEventConversionTest, ConvertsKindAndKey)
{
    const ConversionCase &testCase = GetParam();
    // 42 is the native scan code, expected back as physicalKey. The two zeros are the native
    // virtual key and native modifiers.
    QKeyEvent qtEvent(testCase.type, testCase.key, Qt::NoModifier, 42, 0, 0, QString(),
                      testCase.autoRepeat);
    qtEvent.setTimestamp(1234);
    // A QKeyEvent built in code is not spontaneous and would convert as synthesized. Marking it
    // makes it look like input from the window system.
    QSpontaneKeyEvent::setSpontaneous(&qtEvent);

    const std::optional<MkKeyEvent> event = MkKeyEvent::fromQKeyEvent(qtEvent);
    // The assertion ends the test on a mismatch, so testCase.kind is sure to hold a value when it
    // is dereferenced below.
    ASSERT_EQ(event.has_value(), testCase.kind.has_value());
    if (!event) {
        return;
    }
    EXPECT_EQ(event->kind, *testCase.kind);
    EXPECT_EQ(event->logicalKey, testCase.logicalKey);
    EXPECT_EQ(event->physicalKey, 42u);
    EXPECT_EQ(event->timestamp, 1234u);
    EXPECT_FALSE(event->synthesized);
}

// Auto-repeat outranks the event type: a repeated release becomes a repeat, not an up. Backtab is
// folded into Tab and key code 0 becomes Qt::Key_unknown, while the keypad's Key_Enter keeps its
// own code.
INSTANTIATE_TEST_SUITE_P(
    Events, KeyEventConversionTest,
    testing::Values(ConversionCase{"Press", QEvent::KeyPress, Qt::Key_J, false,
                                   MkKeyEventKind::down, Qt::Key_J},
                    ConversionCase{"Release", QEvent::KeyRelease, Qt::Key_J, false,
                                   MkKeyEventKind::up, Qt::Key_J},
                    ConversionCase{"RepeatedPress", QEvent::KeyPress, Qt::Key_J, true,
                                   MkKeyEventKind::repeat, Qt::Key_J},
                    ConversionCase{"RepeatedRelease", QEvent::KeyRelease, Qt::Key_J, true,
                                   MkKeyEventKind::repeat, Qt::Key_J},
                    ConversionCase{"ShortcutOverride", QEvent::ShortcutOverride, Qt::Key_J, false,
                                   std::nullopt, 0},
                    ConversionCase{"Backtab", QEvent::KeyPress, Qt::Key_Backtab, false,
                                   MkKeyEventKind::down, Qt::Key_Tab},
                    ConversionCase{"NoKey", QEvent::KeyPress, 0, false, MkKeyEventKind::down,
                                   Qt::Key_unknown},
                    ConversionCase{"KeypadEnter", QEvent::KeyPress, Qt::Key_Enter, false,
                                   MkKeyEventKind::down, Qt::Key_Enter}),
    [](const testing::TestParamInfo<ConversionCase> &info) { return info.param.name; });

TEST(KeyEventTest, EventPostedByTheApplicationIsSynthesized)
{
    // The event is left without the spontaneous mark, as it would be when application code creates
    // it.
    const QKeyEvent posted(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, 0, 0);
    const std::optional<MkKeyEvent> event = MkKeyEvent::fromQKeyEvent(posted);
    ASSERT_TRUE(event.has_value());
    EXPECT_TRUE(event->synthesized);
}

} // namespace
