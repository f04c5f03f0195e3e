/*
 * Holds the table of key commands and derives from it the key maps, the sequences in force for a
 * command and the status texts. Both ways to a key map are the same: definitions() gives the rows,
 * bindingsFor() picks each row's sequences, and buildBindings() files them under the row's scope.
 * The table and the default key map are built on first use and then kept unchanged, while
 * resolve() builds a new map on each call. Row order counts when two commands claim one sequence.
 */
#include "key_commands/mk_key_command_registry.h"

namespace {

using Id = MkKeyCommandId;
using Scope = MkKeyCommandScope;
using Group = MkKeyCommandGroup;

MkKeySequence plain(int key)
{
    return MkKeySequence::single(key);
}

MkKeySequence keys(int first, int second)
{
    return MkKeySequence::keys({first, second});
}

MkKeySequence ctrl(int key)
{
    // The flags of modified() go by position: control, shift, meta. The helpers below therefore
    // pass false for the flags in front of the one they set.
    return MkKeySequence::modified(key, true);
}

MkKeySequence shift(int key)
{
    return MkKeySequence::modified(key, false, true);
}

MkKeySequence meta(int key)
{
    return MkKeySequence::modified(key, false, false, true);
}

// No default may be the beginning of another in the same scope, because the resolver takes an
// exact match at once. Binding P alone in the workspace would make P X, P N and the other P
// sequences unreachable; O there and G in the editor view are left unbound for the same reason.
QList<MkKeyCommandDefinition> buildDefinitions()
{
    // The group is a parameter here because commands of the workspace scope are listed under three
    // headings: workspace, left panel and right panel.
    const auto workspace = [](Id id, Group group, const char16_t *label,
                              QList<MkKeySequence> defaults) {
        // fromUtf16() without a length reads up to the terminating zero, which the u"" literals
        // supply.
        return MkKeyCommandDefinition{id, Scope::workspace, group, QString::fromUtf16(label),
                                      std::move(defaults)};
    };
    // Scope and group are both fixed, since the editor view's commands share one heading.
    const auto editorView = [](Id id, const char16_t *label, QList<MkKeySequence> defaults) {
        return MkKeyCommandDefinition{id, Scope::editorView, Group::editorView,
                                      QString::fromUtf16(label), std::move(defaults)};
    };
    // Each row needs an id of its own: definitionFor() stops at the first row with the id, and
    // overrides are looked up by the id's code.
    return {
        editorView(Id::editorEnterEditMode, u"Enter edit mode", {plain(Qt::Key_I)}),
        editorView(Id::editorScrollDown, u"Scroll down", {plain(Qt::Key_J), plain(Qt::Key_Down)}),
        editorView(Id::editorScrollUp, u"Scroll up", {plain(Qt::Key_K), plain(Qt::Key_Up)}),
        editorView(Id::editorPageDown, u"Page down", {plain(Qt::Key_N), plain(Qt::Key_PageDown)}),
        editorView(Id::editorPageUp, u"Page up", {plain(Qt::Key_M), plain(Qt::Key_PageUp)}),
        editorView(Id::editorScrollTop, u"Scroll to top", {keys(Qt::Key_G, Qt::Key_G)}),
        editorView(Id::editorScrollBottom, u"Scroll to bottom", {shift(Qt::Key_G)}),
        workspace(Id::workspaceNewFile, Group::workspace, u"New file",
                  {ctrl(Qt::Key_N), meta(Qt::Key_N)}),
        workspace(Id::workspaceOpenFile, Group::workspace, u"Open file",
                  {ctrl(Qt::Key_O), meta(Qt::Key_O)}),
        workspace(Id::workspaceSave, Group::workspace, u"Save active note",
                  {keys(Qt::Key_O, Qt::Key_S), ctrl(Qt::Key_S), meta(Qt::Key_S)}),
        workspace(Id::workspaceCloseActiveNote, Group::workspace, u"Close active tab",
                  {keys(Qt::Key_P, Qt::Key_X)}),
        workspace(Id::workspaceNewTab, Group::workspace, u"New tab", {keys(Qt::Key_P, Qt::Key_N)}),
        workspace(Id::workspacePreviousTab, Group::workspace, u"Previous tab",
                  {keys(Qt::Key_P, Qt::Key_I)}),
        workspace(Id::workspaceNextTab, Group::workspace, u"Next tab",
                  {keys(Qt::Key_P, Qt::Key_K)}),
        workspace(Id::workspaceAppendUntitledToDailyNote, Group::workspace,
                  u"Append untitled note to daily", {keys(Qt::Key_O, Qt::Key_A)}),
        workspace(Id::workspaceOpenTodayDailyNote, Group::workspace, u"Open today daily note",
                  {keys(Qt::Key_O, Qt::Key_D)}),
        workspace(Id::workspaceFileSearch, Group::workspace, u"Open workspace file search",
                  {MkKeySequence::modified(Qt::Key_F, true, true)}),
        workspace(Id::workspaceToggleSplit, Group::workspace, u"Toggle editor split",
                  {keys(Qt::Key_P, Qt::Key_V)}),
        workspace(Id::workspaceFocusNextSplitPane, Group::workspace, u"Focus next split pane",
                  {keys(Qt::Key_P, Qt::Key_B)}),
        workspace(Id::workspaceToggleLeftPanel, Group::leftPanel, u"Toggle left panel",
                  {keys(Qt::Key_P, Qt::Key_L)}),
        workspace(Id::workspaceToggleRightPanel, Group::rightPanel, u"Toggle right panel",
                  {keys(Qt::Key_P, Qt::Key_R)}),
        workspace(Id::workspaceOpenLeftPanel1, Group::leftPanel, u"Open left panel 1",
                  {keys(Qt::Key_P, Qt::Key_Q)}),
        workspace(Id::workspaceOpenLeftPanel2, Group::leftPanel, u"Open left panel 2",
                  {keys(Qt::Key_P, Qt::Key_W)}),
        workspace(Id::workspaceOpenLeftPanel3, Group::leftPanel, u"Open left panel 3",
                  {keys(Qt::Key_P, Qt::Key_E)}),
        workspace(Id::workspaceOpenRightPanel8, Group::rightPanel, u"Open right panel 8",
                  {keys(Qt::Key_P, Qt::Key_A)}),
        workspace(Id::workspaceOpenRightPanel9, Group::rightPanel, u"Open right panel 9",
                  {keys(Qt::Key_P, Qt::Key_S)}),
        workspace(Id::workspaceOpenRightPanel0, Group::rightPanel, u"Open right panel 0",
                  {keys(Qt::Key_P, Qt::Key_D)}),
    };
}

} // namespace

// The table lives until the program ends, so references to it and the row pointers from
// definitionFor() stay valid. It is const, so iterating over it never detaches the list and moves
// the rows.
const QList<MkKeyCommandDefinition> &MkKeyCommandRegistry::definitions()
{
    static const QList<MkKeyCommandDefinition> table = buildDefinitions();
    return table;
}

const MkResolvedKeymap &MkKeyCommandRegistry::defaultKeymap()
{
    // With empty overrides every row falls back to its default sequences.
    static const MkResolvedKeymap keymap = buildBindings(definitions(), {});
    return keymap;
}

// The result is a separate key map for just these overrides; when they change, the caller has to
// resolve again.
MkResolvedKeymap MkKeyCommandRegistry::resolve(const MkKeyBindingOverrides &overrides)
{
    return buildBindings(definitions(), overrides);
}

QList<MkKeySequence> MkKeyCommandRegistry::bindingsFor(const MkKeyCommandDefinition &definition,
                                                       const MkKeyBindingOverrides &overrides)
{
    // A missing entry and an empty one mean different things, so the lookup keeps them apart:
    // missing gives the defaults, while an empty list passes through the loop below and leaves the
    // command without a sequence.
    const auto found = overrides.constFind(toCode(definition.id));
    if (found == overrides.cend()) {
        return definition.defaultSequences;
    }
    QList<MkKeySequence> sequences;
    for (const QString &text : found.value()) {
        // A rejected text is skipped on its own. For the save command, the texts "Ctrl+S" and
        // "Ctrl + S" leave one sequence, and the default O S is gone too, as overrides replace the
        // defaults. If no text parses, the command ends up unbound and does not return to its
        // defaults.
        if (std::optional<MkKeySequence> sequence = MkKeySequence::parse(text)) {
            sequences.append(std::move(*sequence));
        }
    }
    return sequences;
}

// A linear search over the table; the result is null when no row has the id, and callers must test
// for that.
const MkKeyCommandDefinition *MkKeyCommandRegistry::definitionFor(MkKeyCommandId id)
{
    for (const MkKeyCommandDefinition &definition : definitions()) {
        if (definition.id == id) {
            return &definition;
        }
    }
    return nullptr;
}

std::optional<QString>
MkKeyCommandRegistry::matchedStatusText(std::optional<MkKeyCommandId> id,
                                        const std::optional<QString> &sequenceText)
{
    // An empty text counts as no text, so the status never shows a label without its keys.
    if (!sequenceText || sequenceText->isEmpty()) {
        return std::nullopt;
    }
    const MkKeyCommandDefinition *definition = id ? definitionFor(*id) : nullptr;
    // Without a command, a row or a label, the typed keys are still worth showing, without the two
    // separating spaces.
    if (definition == nullptr || definition->label.isEmpty()) {
        return *sequenceText;
    }
    return *sequenceText + QStringLiteral("  ") + definition->label;
}

std::optional<QString> MkKeyCommandRegistry::pendingStatusText(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) {
        return std::nullopt;
    }
    return *text + QStringLiteral("  waiting...");
}

// Walks the rows in table order and collects two separate tables, so the same sequence can stand
// for one command in the editor view and another in the workspace.
MkResolvedKeymap
MkKeyCommandRegistry::buildBindings(const QList<MkKeyCommandDefinition> &definitions,
                                    const MkKeyBindingOverrides &overrides)
{
    MkResolvedKeymap::Bindings editorView;
    MkResolvedKeymap::Bindings workspace;
    for (const MkKeyCommandDefinition &definition : definitions) {
        // Any scope other than the editor view lands in the workspace table; a new scope would
        // need a branch and a table of its own.
        MkResolvedKeymap::Bindings &scopeBindings =
            definition.scope == MkKeyCommandScope::editorView ? editorView : workspace;
        // A later row takes a sequence that overrides gave to two commands; hand-edited
        // configuration files can hold such pairs, which the preferences refuse.
        for (const MkKeySequence &sequence : bindingsFor(definition, overrides)) {
            // If overrides give Ctrl+S to both "Save active note" and "New tab", the second insert
            // replaces the first, and Ctrl+S opens a tab. The other sequences of the save command
            // stay bound.
            scopeBindings.insert(sequence, definition.id);
        }
    }
    return MkResolvedKeymap(std::move(editorView), std::move(workspace));
}
