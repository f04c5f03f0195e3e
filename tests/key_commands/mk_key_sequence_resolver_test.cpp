/*
 * Plays key strokes into a sequence resolver and checks after each one whether it waits for more,
 * matches a command or finds nothing. The resolver remembers the strokes and count collected so
 * far, so the steps of a case share one resolver, one clock and one normalizer. That memory ends
 * on a match, an unbound key, a pause of more than a second, a change of scope or a reset. The
 * cases are split by scope into editor view and workspace, and a last test covers the status texts
 * made from the results.
 */
#include "key_commands/mk_key_command_registry.h"
#include "key_commands/mk_key_sequence_resolver.h"
#include "key_commands/mk_key_test_support.h"

#include <gtest/gtest.h>

namespace {

using Id = MkKeyCommandId;
using Scope = MkKeyCommandScope;
using Resolution = MkKeySequenceResolution;

// The expected text is what has been collected so far, count included, as in "3 g".
Resolution pending(const char16_t *text)
{
    return Resolution::pending(QString::fromUtf16(text));
}

// The sequence text includes a typed count, as in "5 j" with count 5. Without a typed count the
// text is just the strokes and the count is 1.
Resolution matched(Id id, const char16_t *sequenceText, qint64 count = 1)
{
    return Resolution::matched(id, QString::fromUtf16(sequenceText), count);
}

// One key stroke and the resolution expected for it, given what the earlier steps left behind.
struct Step
{
    const char16_t *stroke;
    Resolution expected;
    // Monotonic time since the previous step.
    qint64 pauseMicroseconds = 0;
    std::optional<Scope> scope = std::nullopt; // the case's scope when not given
    // Resets the resolver ahead of this stroke, after the previous step was checked.
    bool resetBefore = false;
};

// A series of strokes with the settings they run under.
struct ResolverCase
{
    const char *name;
    // Whether digits may start a count. When false, a digit is looked up like any other key.
    bool numericPrefix;
    Scope scope;
    std::vector<Step> steps;
    // When empty, the default keymap is used without resolving anything.
    MkKeyBindingOverrides overrides = {};
};

void PrintTo(const ResolverCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class KeySequenceResolverTest : public testing::TestWithParam<ResolverCase>
{
};

// Runs the steps in order on one resolver, since most expectations depend on the strokes before.
// For example, "g" is pending at first, and a second "g" completes "g g".
TEST_P(KeySequenceResolverTest, ResolvesEachKeyDown)
{
    const ResolverCase &testCase = GetParam();
    MkTestKeyboard keyboard;
    const MkResolvedKeymap keymap = testCase.overrides.isEmpty()
                                        ? MkKeyCommandRegistry::defaultKeymap()
                                        : MkKeyCommandRegistry::resolve(testCase.overrides);
    MkKeySequenceResolver resolver(testCase.numericPrefix, keyboard.clock);

    int index = 0;
    for (const Step &step : testCase.steps) {
        // Adds the step's index and stroke to failure messages, because one test checks many
        // strokes at the same source line.
        SCOPED_TRACE(testing::Message() << "step " << index++ << ": "
                                        << QString::fromUtf16(step.stroke).toStdString());
        if (step.resetBefore) {
            resolver.reset();
        }
        // Time moves before the stroke is resolved, so the pause lies between the previous stroke
        // and this one.
        keyboard.clock.advanceMicroseconds(step.pauseMicroseconds);
        const std::optional<MkKeyStroke> stroke =
            MkKeyStroke::parse(QString::fromUtf16(step.stroke));
        // Stops the test on a stroke text that does not parse, before it is dereferenced.
        ASSERT_TRUE(stroke.has_value());
        const Resolution result =
            resolver.resolve(keymap, step.scope.value_or(testCase.scope),
                             keyboard.strokeDown(*stroke), keyboard.normalizer);
        EXPECT_EQ(result, step.expected);
    }
}

// The longest pause that still continues a sequence, in microseconds. The cases use exactly this
// value, which continues, and one microsecond more, which starts afresh.
constexpr qint64 kSecond = 1'000'000;
// Neither a match nor waiting. The stroke also drops what was collected: after "3" and an unbound
// "x", "j" matches with count 1.
const Resolution kNone = Resolution::none();

// Binds a single "g", which is also the first stroke of the default "g g". The complete binding
// wins at once, without waiting for a second stroke.
const MkKeyBindingOverrides kGEntersEditMode{
    {QStringLiteral("editor.view.enterEditMode"), {QStringLiteral("g")}}};

// A count grows digit by digit and stops at 9999: after 999 a further 9 gives 9999, and later
// digits, even 0, leave it there. A 0 counts only after another digit, so "1 0 k" scrolls by 10
// while a leading 0 is unbound. When a stroke does not continue the pending one, it is looked up
// alone: "g" then "j" matches "j". The timeout drops a count as well as a pending stroke.
INSTANTIATE_TEST_SUITE_P(
    EditorView, KeySequenceResolverTest,
    testing::Values(
        ResolverCase{
            "SingleKey", true, Scope::editorView, {{u"j", matched(Id::editorScrollDown, u"j")}}},
        ResolverCase{"Count",
                     true,
                     Scope::editorView,
                     {{u"5", pending(u"5")}, {u"j", matched(Id::editorScrollDown, u"5 j", 5)}}},
        ResolverCase{"TwoDigitCount",
                     true,
                     Scope::editorView,
                     {{u"1", pending(u"1")},
                      {u"2", pending(u"12")},
                      {u"j", matched(Id::editorScrollDown, u"12 j", 12)}}},
        ResolverCase{"LeadingZeroIsNoCount",
                     true,
                     Scope::editorView,
                     {{u"0", kNone}, {u"j", matched(Id::editorScrollDown, u"j")}}},
        ResolverCase{"ZeroInsideCount",
                     true,
                     Scope::editorView,
                     {{u"1", pending(u"1")},
                      {u"0", pending(u"10")},
                      {u"k", matched(Id::editorScrollUp, u"10 k", 10)}}},
        ResolverCase{"CountSaturates",
                     true,
                     Scope::editorView,
                     {{u"9", pending(u"9")},
                      {u"9", pending(u"99")},
                      {u"9", pending(u"999")},
                      {u"9", pending(u"9999")},
                      {u"9", pending(u"9999")},
                      {u"0", pending(u"9999")},
                      {u"j", matched(Id::editorScrollDown, u"9999 j", 9999)}}},
        ResolverCase{"TwoStrokes",
                     true,
                     Scope::editorView,
                     {{u"g", pending(u"g")}, {u"g", matched(Id::editorScrollTop, u"g g")}}},
        ResolverCase{
            "ExactlyOneSecondContinues",
            true,
            Scope::editorView,
            {{u"g", pending(u"g")}, {u"g", matched(Id::editorScrollTop, u"g g"), kSecond}}},
        ResolverCase{"MoreThanOneSecondStartsAfresh",
                     true,
                     Scope::editorView,
                     {{u"g", pending(u"g")}, {u"g", pending(u"g"), kSecond + 1}}},
        ResolverCase{
            "CountTimesOut",
            true,
            Scope::editorView,
            {{u"5", pending(u"5")}, {u"j", matched(Id::editorScrollDown, u"j"), kSecond + 1}}},
        ResolverCase{"CountBeforeTwoStrokes",
                     true,
                     Scope::editorView,
                     {{u"3", pending(u"3")},
                      {u"g", pending(u"3 g")},
                      {u"g", matched(Id::editorScrollTop, u"3 g g", 3)}}},
        ResolverCase{
            "UnboundKeyForgetsCount",
            true,
            Scope::editorView,
            {{u"3", pending(u"3")}, {u"x", kNone}, {u"j", matched(Id::editorScrollDown, u"j")}}},
        ResolverCase{"UnboundKeyDropsPendingStroke",
                     true,
                     Scope::editorView,
                     {{u"g", pending(u"g")}, {u"x", kNone}, {u"g", pending(u"g")}}},
        ResolverCase{"KeyAfterPendingStrokeIsLookedUpAlone",
                     true,
                     Scope::editorView,
                     {{u"g", pending(u"g")}, {u"j", matched(Id::editorScrollDown, u"j")}}},
        ResolverCase{"KeyAfterPendingStrokeStartsNewSequence",
                     true,
                     Scope::editorView,
                     {{u"j", matched(Id::editorScrollDown, u"j")},
                      {u"g", pending(u"g")},
                      {u"shift+g", matched(Id::editorScrollBottom, u"shift+g")}}},
        ResolverCase{"ShiftedDigitIsNoCount",
                     true,
                     Scope::editorView,
                     {{u"shift+5", kNone}, {u"j", matched(Id::editorScrollDown, u"j")}}},
        ResolverCase{"DigitWithoutNumericPrefix",
                     false,
                     Scope::editorView,
                     {{u"5", kNone}, {u"j", matched(Id::editorScrollDown, u"j")}}},
        ResolverCase{"ResetDropsPendingStroke",
                     true,
                     Scope::editorView,
                     {{u"g", pending(u"g")}, {u"g", pending(u"g"), 0, std::nullopt, true}}},
        ResolverCase{"ResetDropsCount",
                     true,
                     Scope::editorView,
                     {{u"4", pending(u"4")},
                      {u"j", matched(Id::editorScrollDown, u"j"), 0, std::nullopt, true}}},
        ResolverCase{"BoundPrefixMatchesAtOnce",
                     true,
                     Scope::editorView,
                     {{u"g", matched(Id::editorEnterEditMode, u"g")},
                      {u"g", matched(Id::editorEnterEditMode, u"g")}},
                     kGEntersEditMode}),
    [](const testing::TestParamInfo<ResolverCase> &info) { return info.param.name; });

// A stroke in another scope does not continue the pending sequence: "p" then "x" in the editor
// view is nothing, though "p x" is bound in the workspace. In BackInScopeStartsAfresh the "g"
// typed in the editor view replaces the pending "o", so returning to the workspace does not revive
// it and "s" finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Workspace, KeySequenceResolverTest,
    testing::Values(
        ResolverCase{
            "TwoStrokes",
            false,
            Scope::workspace,
            {{u"p", pending(u"p")}, {u"x", matched(Id::workspaceCloseActiveNote, u"p x")}}},
        ResolverCase{"DigitIsNothing", false, Scope::workspace, {{u"5", kNone}}},
        ResolverCase{"ModifiedStroke",
                     false,
                     Scope::workspace,
                     {{u"ctrl+shift+f", matched(Id::workspaceFileSearch, u"ctrl+shift+f")}}},
        ResolverCase{"OtherScopeStartsAfresh",
                     false,
                     Scope::workspace,
                     {{u"p", pending(u"p")}, {u"x", kNone, 0, Scope::editorView}}},
        ResolverCase{
            "BackInScopeStartsAfresh",
            false,
            Scope::workspace,
            {{u"o", pending(u"o")}, {u"g", pending(u"g"), 0, Scope::editorView}, {u"s", kNone}}}),
    [](const testing::TestParamInfo<ResolverCase> &info) { return info.param.name; });

// Follows "p x" through one resolver, taking the status text from each result. The pending text
// feeds the waiting message; the command id and sequence text feed the matched one.
TEST(KeySequenceResolverStatusTest, StatusTextsOfResolutions)
{
    MkTestKeyboard keyboard;
    MkKeySequenceResolver resolver(false, keyboard.clock);
    const MkResolvedKeymap &keymap = MkKeyCommandRegistry::defaultKeymap();

    const Resolution first = resolver.resolve(
        keymap, Scope::workspace, keyboard.strokeDown(MkKeyStroke::canonical(Qt::Key_P)),
        keyboard.normalizer);
    EXPECT_EQ(MkKeyCommandRegistry::pendingStatusText(first.pendingText),
              QStringLiteral("p  waiting..."));
    // Must use the same resolver as the first stroke, which still holds the pending "p".
    const Resolution second = resolver.resolve(
        keymap, Scope::workspace, keyboard.strokeDown(MkKeyStroke::canonical(Qt::Key_X)),
        keyboard.normalizer);
    EXPECT_EQ(MkKeyCommandRegistry::matchedStatusText(second.commandId, second.sequenceText),
              QStringLiteral("p x  Close active tab"));
}

} // namespace
