/*
 * Checks the table of key commands and the keymaps built from it. The expected table below is
 * compared with the registry row by row, and the keymap cases then type key sequences in one scope
 * and ask which command matches and whether more keys could follow. User overrides are keyed by a
 * command's code text and replace its default sequences as a whole. The last tests cover the
 * binding lists themselves, the default keymap as a whole and the status texts. Changing a command
 * or a default key means changing the expected table too.
 */
#include "key_commands/mk_key_command_registry.h"
#include "key_commands/mk_key_test_support.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using Id = MkKeyCommandId;
using Scope = MkKeyCommandScope;
using Group = MkKeyCommandGroup;

// Turns a text such as "p x" into its strokes. A text that doesn't parse marks the test as failed
// and yields an empty list, so the caller goes on; an ASSERT is not possible in a function that
// returns a value.
QList<MkKeyStroke> strokes(const QString &text)
{
    const std::optional<MkKeySequence> sequence = MkKeySequence::parse(text);
    EXPECT_TRUE(sequence.has_value()) << text.toStdString();
    return sequence ? sequence->strokes() : QList<MkKeyStroke>{};
}

// One expected row of the registry, kept in plain literals so that the expectation doesn't come
// from the code under test.
struct DefinitionRow
{
    Id id;
    // The text that names the command in the overrides. Changing it would detach overrides stored
    // under the old text.
    const char *code;
    Scope scope;
    Group group;
    const char *label;
    // The order counts, because the serialized sequences are joined and compared as one text.
    const char *defaults; // sequence texts separated by ";"
};

// The table as the preferences list it.
const DefinitionRow kExpectedDefinitions[] = {
    {Id::editorEnterEditMode, "editor.view.enterEditMode", Scope::editorView, Group::editorView,
     "Enter edit mode", "I"},
    {Id::editorScrollDown, "editor.view.scrollDown", Scope::editorView, Group::editorView,
     "Scroll down", "J;ArrowDown"},
    {Id::editorScrollUp, "editor.view.scrollUp", Scope::editorView, Group::editorView, "Scroll up",
     "K;ArrowUp"},
    {Id::editorPageDown, "editor.view.pageDown", Scope::editorView, Group::editorView, "Page down",
     "N;PageDown"},
    {Id::editorPageUp, "editor.view.pageUp", Scope::editorView, Group::editorView, "Page up",
     "M;PageUp"},
    {Id::editorScrollTop, "editor.view.scrollTop", Scope::editorView, Group::editorView,
     "Scroll to top", "G G"},
    {Id::editorScrollBottom, "editor.view.scrollBottom", Scope::editorView, Group::editorView,
     "Scroll to bottom", "Shift+G"},
    {Id::workspaceNewFile, "workspace.newFile", Scope::workspace, Group::workspace, "New file",
     "Ctrl+N;Meta+N"},
    {Id::workspaceOpenFile, "workspace.openFile", Scope::workspace, Group::workspace, "Open file",
     "Ctrl+O;Meta+O"},
    {Id::workspaceSave, "workspace.save", Scope::workspace, Group::workspace, "Save active note",
     "O S;Ctrl+S;Meta+S"},
    {Id::workspaceCloseActiveNote, "workspace.closeActiveNote", Scope::workspace, Group::workspace,
     "Close active tab", "P X"},
    {Id::workspaceNewTab, "workspace.newTab", Scope::workspace, Group::workspace, "New tab", "P N"},
    {Id::workspacePreviousTab, "workspace.previousTab", Scope::workspace, Group::workspace,
     "Previous tab", "P I"},
    {Id::workspaceNextTab, "workspace.nextTab", Scope::workspace, Group::workspace, "Next tab",
     "P K"},
    {Id::workspaceAppendUntitledToDailyNote, "workspace.appendUntitledToDailyNote",
     Scope::workspace, Group::workspace, "Append untitled note to daily", "O A"},
    {Id::workspaceOpenTodayDailyNote, "workspace.openTodayDailyNote", Scope::workspace,
     Group::workspace, "Open today daily note", "O D"},
    {Id::workspaceFileSearch, "workspace.fileSearch", Scope::workspace, Group::workspace,
     "Open workspace file search", "Ctrl+Shift+F"},
    {Id::workspaceToggleSplit, "workspace.toggleSplit", Scope::workspace, Group::workspace,
     "Toggle editor split", "P V"},
    {Id::workspaceFocusNextSplitPane, "workspace.focusNextSplitPane", Scope::workspace,
     Group::workspace, "Focus next split pane", "P B"},
    {Id::workspaceToggleLeftPanel, "workspace.toggleLeftPanel", Scope::workspace, Group::leftPanel,
     "Toggle left panel", "P L"},
    {Id::workspaceToggleRightPanel, "workspace.toggleRightPanel", Scope::workspace,
     Group::rightPanel, "Toggle right panel", "P R"},
    {Id::workspaceOpenLeftPanel1, "workspace.openLeftPanel1", Scope::workspace, Group::leftPanel,
     "Open left panel 1", "P Q"},
    {Id::workspaceOpenLeftPanel2, "workspace.openLeftPanel2", Scope::workspace, Group::leftPanel,
     "Open left panel 2", "P W"},
    {Id::workspaceOpenLeftPanel3, "workspace.openLeftPanel3", Scope::workspace, Group::leftPanel,
     "Open left panel 3", "P E"},
    {Id::workspaceOpenRightPanel8, "workspace.openRightPanel8", Scope::workspace, Group::rightPanel,
     "Open right panel 8", "P A"},
    {Id::workspaceOpenRightPanel9, "workspace.openRightPanel9", Scope::workspace, Group::rightPanel,
     "Open right panel 9", "P S"},
    {Id::workspaceOpenRightPanel0, "workspace.openRightPanel0", Scope::workspace, Group::rightPanel,
     "Open right panel 0", "P D"},
};

TEST(KeyCommandRegistryTest, DefinitionsFollowTheTableInOrder)
{
    const QList<MkKeyCommandDefinition> &definitions = MkKeyCommandRegistry::definitions();
    // Fatal, because the loop indexes the expected table by the registry's size and would read
    // past its end if the registry had more rows.
    ASSERT_EQ(definitions.size(), qsizetype(std::size(kExpectedDefinitions)));
    for (qsizetype index = 0; index < definitions.size(); ++index) {
        const DefinitionRow &row = kExpectedDefinitions[index];
        const MkKeyCommandDefinition &definition = definitions[index];
        SCOPED_TRACE(row.code);
        EXPECT_EQ(definition.id, row.id);
        EXPECT_EQ(toCode(definition.id), QString::fromLatin1(row.code));
        EXPECT_EQ(definition.scope, row.scope);
        EXPECT_EQ(definition.group, row.group);
        EXPECT_EQ(definition.label, QString::fromLatin1(row.label));
        QStringList texts;
        for (const MkKeySequence &sequence : definition.defaultSequences) {
            // The serialized form is the canonical spelling, such as "Ctrl+Shift+F", while the
            // keymap cases below type the same keys in lower case.
            texts.append(sequence.serialize());
        }
        EXPECT_EQ(texts.join(u';'), QString::fromLatin1(row.defaults));
        // Compares addresses, not contents: the lookup has to return a pointer into the list that
        // definitions() refers to, not to a copy.
        EXPECT_EQ(MkKeyCommandRegistry::definitionFor(row.id), &definition);
    }
}

// One question to a keymap: with these overrides, what do the typed keys mean in this scope?
struct KeymapCase
{
    const char *name;
    // Maps a command's code to its sequence texts. An empty map stands for a user who has changed
    // nothing.
    MkKeyBindingOverrides overrides;
    Scope scope;
    const char16_t *typed;
    // No value means the keys, as typed so far, complete no command.
    std::optional<Id> match;
    // True when a longer sequence starts with the typed keys. A complete sequence doesn't count as
    // its own prefix, so "p x" expects false and "p" true.
    bool prefix;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeymapCase. It makes failure messages show the case's name instead of the raw bytes of the
// struct.
void PrintTo(const KeymapCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class KeymapTest : public testing::TestWithParam<KeymapCase>
{
};

TEST_P(KeymapTest, ResolvesSequencesAndPrefixes)
{
    const KeymapCase &testCase = GetParam();
    // Cases without overrides go through the ready-made default keymap, the others through
    // resolve(), so the table exercises both ways of getting a keymap.
    const MkResolvedKeymap keymap = testCase.overrides.isEmpty()
                                        ? MkKeyCommandRegistry::defaultKeymap()
                                        : MkKeyCommandRegistry::resolve(testCase.overrides);
    const QList<MkKeyStroke> typed = strokes(QString::fromUtf16(testCase.typed));
    // Both questions are put for the same strokes, because a caller needs the pair: a match to run
    // a command, a prefix to wait for the next key.
    EXPECT_EQ(keymap.resolveSequence(testCase.scope, typed), testCase.match);
    EXPECT_EQ(keymap.hasSequencePrefix(testCase.scope, typed), testCase.prefix);
}

// Leaves save with Ctrl+S alone. Its other defaults, "O S" and "Meta+S", must stop working, since
// an override is not added to the defaults.
const MkKeyBindingOverrides kSaveOnCtrlS{
    {QStringLiteral("workspace.save"), {QStringLiteral("ctrl+s")}}};
// An entry with an empty list takes all keys away from the command; having no entry at all would
// leave the defaults in place.
const MkKeyBindingOverrides kSaveUnbound{{QStringLiteral("workspace.save"), {}}};
// Neither text parses, the first because of the blanks around the plus. The command ends up
// unbound and does not fall back to its defaults.
const MkKeyBindingOverrides kSaveUnparsable{
    {QStringLiteral("workspace.save"), {QStringLiteral("Ctrl + S"), QStringLiteral("F5")}}};
// One text that doesn't parse next to one that does: the bad one is skipped and the good one still
// counts.
const MkKeyBindingOverrides kSaveMixed{
    {QStringLiteral("workspace.save"), {QStringLiteral("F5"), QStringLiteral("ctrl+shift+s")}}};
// Uses the enumerator's name where the code "workspace.save" belongs. Such a key matches no
// command, so the entry has no effect, although its empty list would otherwise unbind save.
const MkKeyBindingOverrides kByEnumName{{QStringLiteral("workspaceSave"), {}}};
// Two commands claim the same sequence in one scope. The one further down the definition table,
// workspaceOpenRightPanel0, is expected to get it.
const MkKeyBindingOverrides kTwiceBound{
    {QStringLiteral("workspace.closeActiveNote"), {QStringLiteral("p x")}},
    {QStringLiteral("workspace.openRightPanel0"), {QStringLiteral("p x")}}};
// Changes one editor command, to show that the workspace keys stay as they were while the editor's
// own "J" is dropped.
const MkKeyBindingOverrides kEditorJ{
    {QStringLiteral("editor.view.scrollDown"), {QStringLiteral("Ctrl+J")}}};

// Scopes are kept apart: "g" starts "G G" in the editor but means nothing in the workspace, and "p
// x" the other way round. "p x x" runs past a complete sequence and gives neither a match nor a
// prefix. With "O S" overridden, "o" remains a prefix because "O A" and "O D" still start with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeymapTest,
    testing::Values(
        KeymapCase{
            "WorkspacePX", {}, Scope::workspace, u"p x", Id::workspaceCloseActiveNote, false},
        KeymapCase{"WorkspacePIsPrefix", {}, Scope::workspace, u"p", std::nullopt, true},
        KeymapCase{"WorkspaceGNothing", {}, Scope::workspace, u"g", std::nullopt, false},
        KeymapCase{"WorkspaceCtrlShiftF",
                   {},
                   Scope::workspace,
                   u"ctrl+shift+f",
                   Id::workspaceFileSearch,
                   false},
        KeymapCase{"WorkspaceMetaS", {}, Scope::workspace, u"meta+s", Id::workspaceSave, false},
        KeymapCase{"WorkspaceTooLong", {}, Scope::workspace, u"p x x", std::nullopt, false},
        KeymapCase{"EditorGIsPrefix", {}, Scope::editorView, u"g", std::nullopt, true},
        KeymapCase{"EditorGG", {}, Scope::editorView, u"g g", Id::editorScrollTop, false},
        KeymapCase{
            "EditorShiftG", {}, Scope::editorView, u"shift+g", Id::editorScrollBottom, false},
        KeymapCase{
            "EditorArrowDown", {}, Scope::editorView, u"arrowdown", Id::editorScrollDown, false},
        KeymapCase{"EditorPNothing", {}, Scope::editorView, u"p x", std::nullopt, false},
        KeymapCase{"OverrideKeepsCtrlS", kSaveOnCtrlS, Scope::workspace, u"ctrl+s",
                   Id::workspaceSave, false},
        KeymapCase{"OverrideDropsOS", kSaveOnCtrlS, Scope::workspace, u"o s", std::nullopt, false},
        KeymapCase{"OverrideDropsMetaS", kSaveOnCtrlS, Scope::workspace, u"meta+s", std::nullopt,
                   false},
        KeymapCase{"OStillPrefix", kSaveOnCtrlS, Scope::workspace, u"o", std::nullopt, true},
        KeymapCase{"EmptyOverrideUnbinds", kSaveUnbound, Scope::workspace, u"ctrl+s", std::nullopt,
                   false},
        KeymapCase{"UnparsableOverrideUnbinds", kSaveUnparsable, Scope::workspace, u"ctrl+s",
                   std::nullopt, false},
        KeymapCase{"UnparsableTextSkipped", kSaveMixed, Scope::workspace, u"ctrl+shift+s",
                   Id::workspaceSave, false},
        KeymapCase{"EnumNameIgnored", kByEnumName, Scope::workspace, u"ctrl+s", Id::workspaceSave,
                   false},
        KeymapCase{"LaterRowWins", kTwiceBound, Scope::workspace, u"p x",
                   Id::workspaceOpenRightPanel0, false},
        KeymapCase{"OverrideInOtherScopeLeavesWorkspace", kEditorJ, Scope::workspace, u"p x",
                   Id::workspaceCloseActiveNote, false},
        KeymapCase{"EditorOverride", kEditorJ, Scope::editorView, u"ctrl+j", Id::editorScrollDown,
                   false},
        KeymapCase{"EditorOverrideDropsJ", kEditorJ, Scope::editorView, u"j", std::nullopt, false}),
    [](const testing::TestParamInfo<KeymapCase> &info) { return info.param.name; });

// Asks for the binding list directly, without a keymap in between, so a wrong list can be told
// from a wrong lookup.
TEST(KeyCommandRegistryTest, BindingsForGivesParsedOverridesOrDefaults)
{
    const MkKeyCommandDefinition &save = *MkKeyCommandRegistry::definitionFor(Id::workspaceSave);
    EXPECT_EQ(MkKeyCommandRegistry::bindingsFor(save, {}), save.defaultSequences);
    // The F5 text is left out and the other equals Key_S with both flags set, that is Ctrl and
    // Shift.
    EXPECT_EQ(MkKeyCommandRegistry::bindingsFor(save, kSaveMixed),
              QList<MkKeySequence>{MkKeySequence::modified(Qt::Key_S, true, true)});
    // An empty list is a real answer here: the command is shown as unbound, not as using its
    // defaults.
    EXPECT_TRUE(MkKeyCommandRegistry::bindingsFor(save, kSaveUnbound).isEmpty());
    EXPECT_EQ(MkKeyCommandRegistry::bindingsFor(save, kByEnumName), save.defaultSequences);
}

// Also guards against clashes. A lookup gives one command, so if two commands in one scope shared
// a default sequence, one of them would get the other's id here. A new default therefore needs
// keys that are still free in its scope.
TEST(KeyCommandRegistryTest, DefaultKeymapBindsEveryDefaultSequence)
{
    const MkResolvedKeymap &keymap = MkKeyCommandRegistry::defaultKeymap();
    for (const MkKeyCommandDefinition &definition : MkKeyCommandRegistry::definitions()) {
        for (const MkKeySequence &sequence : definition.defaultSequences) {
            // The definition's own scope is passed, so the same keys may be used once in the
            // editor and once in the workspace.
            EXPECT_EQ(keymap.resolveSequence(definition.scope, sequence.strokes()), definition.id)
                << sequence.serialize().toStdString();
        }
    }
}

TEST(KeyCommandRegistryTest, StatusTexts)
{
    // The typed text comes first, unchanged in case, then two blanks and the command's label.
    EXPECT_EQ(MkKeyCommandRegistry::matchedStatusText(Id::editorScrollTop, QStringLiteral("g g")),
              QStringLiteral("g g  Scroll to top"));
    EXPECT_EQ(MkKeyCommandRegistry::matchedStatusText(Id::workspaceCloseActiveNote,
                                                      QStringLiteral("p x")),
              QStringLiteral("p x  Close active tab"));
    // Without a command there is no label to add, so the typed text stands alone, with no trailing
    // blanks.
    EXPECT_EQ(MkKeyCommandRegistry::matchedStatusText(std::nullopt, QStringLiteral("q")),
              QStringLiteral("q"));
    // With no typed text there is nothing to show, even though a command is given. An empty text
    // and an absent one are treated alike, and the result is no value rather than an empty text.
    EXPECT_EQ(MkKeyCommandRegistry::matchedStatusText(Id::editorScrollTop, QString()),
              std::nullopt);
    EXPECT_EQ(MkKeyCommandRegistry::matchedStatusText(Id::editorScrollTop, std::nullopt),
              std::nullopt);
    // Shown for a prefix such as "p", with the same two blanks as a matched text; the empty and
    // absent inputs below again give no value.
    EXPECT_EQ(MkKeyCommandRegistry::pendingStatusText(QStringLiteral("p")),
              QStringLiteral("p  waiting..."));
    EXPECT_EQ(MkKeyCommandRegistry::pendingStatusText(QString()), std::nullopt);
    EXPECT_EQ(MkKeyCommandRegistry::pendingStatusText(std::nullopt), std::nullopt);
}

} // namespace
