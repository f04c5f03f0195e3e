/*
 * Builds the key events that tests feed in and turns what comes out into strings they can compare.
 * The event builders draw timestamps from one shared counter, so events are ordered by when they
 * were made. describeCommand renders a command as its name plus selected arguments. The fake
 * resolver hands out action handles that write to a shared log and counts the lookups, so a test
 * can tell an action that was only looked up from one that was invoked.
 */
#include "mk_key_test_support.h"

#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_copy_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_lookup_word_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_select_text_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_by_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_to_line_boundary_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_vertically_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_table_column_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_handle_tab_key_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_set_heading_level_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include <typeinfo>

// Fills the four modifier fields by position, in the order C, S, A, M, so that order must match
// the struct's declaration. The letters may come in any order, but case matters: "SC" sets the
// first two fields, while "sc" or an empty string sets none.
MkKeyEventModifiers mkModifiers(const QString &letters)
{
    return {letters.contains(QLatin1Char('C')), letters.contains(QLatin1Char('S')),
            letters.contains(QLatin1Char('A')), letters.contains(QLatin1Char('M'))};
}

// The callback reads m_modifiers when the normalizer asks, so a change takes effect without
// rebuilding it. It captures this, so the object must stay at the same address while the
// normalizer is in use.
MkTestKeyNormalizer::MkTestKeyNormalizer() : m_normalizer([this]() { return m_modifiers; }) {}

namespace {

// Starts at 1 and runs on for the whole process without a reset. Only the order of two timestamps
// means something; the absolute value depends on how many events were built before.
quint64 nextTimestamp()
{
    static quint64 timestamp = 0;
    return ++timestamp;
}

// Takes a new timestamp on each call, so two events with equal arguments still differ. Fields not
// set here keep their defaults.
MkEditorKeyEvent keyEvent(MkKeyEventKind kind, int logicalKey, const QString &text)
{
    MkEditorKeyEvent event;
    event.key.kind = kind;
    event.key.logicalKey = logicalKey;
    event.key.timestamp = nextTimestamp();
    event.text = text;
    return event;
}

// For "MoveCaretCommand" and "left" this gives "MoveCaretCommand(left, extend)" when extend is
// true and "MoveCaretCommand(left)" otherwise.
QString withExtend(const QString &name, const QString &field, bool extend)
{
    return name + QLatin1Char('(') + field + (extend ? QStringLiteral(", extend") : QString())
        + QLatin1Char(')');
}

} // namespace

MkEditorKeyEvent mkKeyDown(int logicalKey, const QString &text)
{
    return keyEvent(MkKeyEventKind::down, logicalKey, text);
}

MkEditorKeyEvent mkKeyRepeat(int logicalKey, const QString &text)
{
    return keyEvent(MkKeyEventKind::repeat, logicalKey, text);
}

MkEditorKeyEvent mkKeyUp(int logicalKey)
{
    return keyEvent(MkKeyEventKind::up, logicalKey, {});
}

// The kind is repeat, not up. Only the flag sets this event apart from a key repeat without text.
MkEditorKeyEvent mkAutoRepeatRelease(int logicalKey)
{
    MkEditorKeyEvent event = keyEvent(MkKeyEventKind::repeat, logicalKey, {});
    event.isAutoRepeatRelease = true;
    return event;
}

// Tries one command type after another by dynamic_cast, and the first match wins. A type derived
// from one listed here must therefore be tested before its base, or it is described as the base.
// Optional arguments such as positions and anchors are shown only as present or absent, not by
// value.
QString describeCommand(const MkViewCommand &command)
{
    if (const auto *insert = dynamic_cast<const InsertTextCommand *>(&command)) {
        return QStringLiteral("InsertTextCommand(") + insert->text() + QLatin1Char(')');
    }
    if (const auto *paragraph = dynamic_cast<const InsertParagraphCommand *>(&command)) {
        return paragraph->insertAfterBlock() ? QStringLiteral("InsertParagraphCommand(insertAfterBlock)")
                                             : QStringLiteral("InsertParagraphCommand()");
    }
    if (const auto *deletion = dynamic_cast<const DeleteTextCommand *>(&command)) {
        // There is no default case: a direction outside these three would leave the switch, match
        // none of the later casts and end at the type name on the last line.
        switch (deletion->direction()) {
        case DeleteDirection::backward:
            return QStringLiteral("DeleteTextCommand(backward)");
        case DeleteDirection::forward:
            return QStringLiteral("DeleteTextCommand(forward)");
        case DeleteDirection::wordBackward:
            return QStringLiteral("DeleteTextCommand(wordBackward)");
        }
    }
    // In the two-way choices here and below, one value is tested and the alternative text stands
    // for anything else, so a new enumerator would need its own branch.
    if (const auto *move = dynamic_cast<const MoveCaretCommand *>(&command)) {
        return withExtend(QStringLiteral("MoveCaretCommand"),
                          move->direction() == CaretMovementDirection::left ? QStringLiteral("left")
                                                                            : QStringLiteral("right"),
                          move->extend());
    }
    if (const auto *move = dynamic_cast<const MoveCaretByWordCommand *>(&command)) {
        return withExtend(QStringLiteral("MoveCaretByWordCommand"),
                          move->direction() == WordMoveDirection::backward
                              ? QStringLiteral("backward")
                              : QStringLiteral("forward"),
                          move->extend());
    }
    if (const auto *move = dynamic_cast<const MoveCaretVerticallyCommand *>(&command)) {
        return withExtend(QStringLiteral("MoveCaretVerticallyCommand"),
                          move->direction() == VerticalCaretMovementDirection::up
                              ? QStringLiteral("up")
                              : QStringLiteral("down"),
                          move->extend());
    }
    if (const auto *move = dynamic_cast<const MoveCaretToLineBoundaryCommand *>(&command)) {
        return withExtend(QStringLiteral("MoveCaretToLineBoundaryCommand"),
                          move->boundary() == CaretLineBoundary::start ? QStringLiteral("start")
                                                                       : QStringLiteral("end"),
                          move->extend());
    }
    if (const auto *tab = dynamic_cast<const HandleTabKeyCommand *>(&command)) {
        return tab->reverse() ? QStringLiteral("HandleTabKeyCommand(reverse)")
                              : QStringLiteral("HandleTabKeyCommand()");
    }
    if (const auto *heading = dynamic_cast<const SetHeadingLevelCommand *>(&command)) {
        return QStringLiteral("SetHeadingLevelCommand(%1)").arg(heading->level());
    }
    // Both arguments are spelled out in either state, for example "ToggleCardTagCommand(none,
    // toggle)", so the default form is visible too.
    if (const auto *card = dynamic_cast<const ToggleCardTagCommand *>(&command)) {
        return QStringLiteral("ToggleCardTagCommand(%1, %2)")
            .arg(card->paragraph() ? QStringLiteral("paragraph") : QStringLiteral("none"),
                 card->addOnly() ? QStringLiteral("addOnly") : QStringLiteral("toggle"));
    }
    // Matches the common base first and then narrows it to the concrete command. Whatever is
    // neither bold nor italic is named ToggleInlineCodeCommand, so a further style command must be
    // added to this chain to get its own name.
    if (const auto *style = dynamic_cast<const MkToggleInlineStyleCommand *>(&command)) {
        const QString name = dynamic_cast<const ToggleBoldCommand *>(&command)
            ? QStringLiteral("ToggleBoldCommand")
            : dynamic_cast<const ToggleItalicCommand *>(&command)
            ? QStringLiteral("ToggleItalicCommand")
            : QStringLiteral("ToggleInlineCodeCommand");
        return name + (style->position() ? QStringLiteral("(position)") : QStringLiteral("()"));
    }
    if (const auto *lookup = dynamic_cast<const LookupWordCommand *>(&command)) {
        return lookup->position() ? QStringLiteral("LookupWordCommand(position)")
                                  : QStringLiteral("LookupWordCommand()");
    }
    // Text "ab" gives "PasteTextCommand(ab)", or "PasteTextCommand(ab, anchor)" when an anchor is
    // set.
    if (const auto *paste = dynamic_cast<const PasteTextCommand *>(&command)) {
        return QStringLiteral("PasteTextCommand(") + paste->text()
            + (paste->anchor() ? QStringLiteral(", anchor)") : QStringLiteral(")"));
    }
    // Described by name alone, without parentheses, so two of these commands with different
    // arguments give equal strings.
    if (dynamic_cast<const InsertTableCommand *>(&command)) {
        return QStringLiteral("InsertTableCommand");
    }
    if (const auto *move = dynamic_cast<const MoveBlockCommand *>(&command)) {
        return move->direction() == BlockMoveDirection::up ? QStringLiteral("MoveBlockCommand(up)")
                                                           : QStringLiteral("MoveBlockCommand(down)");
    }
    if (const auto *move = dynamic_cast<const MoveTableColumnCommand *>(&command)) {
        return move->direction() == TableColumnMoveDirection::left
            ? QStringLiteral("MoveTableColumnCommand(left)")
            : QStringLiteral("MoveTableColumnCommand(right)");
    }
    if (dynamic_cast<const CutSelectionCommand *>(&command)) {
        return QStringLiteral("CutSelectionCommand");
    }
    if (dynamic_cast<const DeleteParagraphCommand *>(&command)) {
        return QStringLiteral("DeleteParagraphCommand");
    }
    if (dynamic_cast<const CopySelectionCommand *>(&command)) {
        return QStringLiteral("CopySelectionCommand");
    }
    if (dynamic_cast<const SelectTextBlockCommand *>(&command)) {
        return QStringLiteral("SelectTextBlockCommand");
    }
    // typeid on the reference yields the command's dynamic type. The spelling of the name depends
    // on the compiler, so it helps in reading a failure but makes a poor expected value.
    return QString::fromLatin1(typeid(command).name());
}

namespace {

// Stands in for a document action: its enabled state is fixed at construction and a successful
// invocation is recorded. It shares ownership of the log, so it can still write after the resolver
// that made it is gone.
class FakeDocActionHandle : public MkDocActionHandle
{
public:
    FakeDocActionHandle(MkDocActionId id, bool enabled, std::shared_ptr<QStringList> log)
        : m_id(id), m_enabled(enabled), m_log(std::move(log))
    {
    }

    bool isEnabled() const override { return m_enabled; }
    bool invoke() override
    {
        // A disabled action reports failure and leaves no entry, so the log lists only the actions
        // that ran.
        if (!m_enabled) {
            return false;
        }
        m_log->append(QStringLiteral("action:") + toCode(m_id));
        return true;
    }

private:
    MkDocActionId m_id;
    bool m_enabled;
    std::shared_ptr<QStringList> m_log;
};

} // namespace

// The one enabled flag applies to all the given ids. A test that needs enabled and disabled
// actions side by side needs two resolvers.
MkFakeDocActionResolver::MkFakeDocActionResolver(QSet<MkDocActionId> ids, bool enabled)
    : m_ids(std::move(ids)), m_enabled(enabled)
{
}

MkDocActionResolver MkFakeDocActionResolver::resolver()
{
    // The ids and the flag are copied, while the log and both counters are captured as pointers.
    // Resolver functions taken from the same object therefore add to the same log and counts.
    return [ids = m_ids, enabled = m_enabled, log = m_log, lookups = m_lookups,
            withPosition = m_lookupsWithPosition](
               MkDocActionId id,
               const std::optional<DocumentPosition> &position) -> std::shared_ptr<MkDocActionHandle> {
        // Counted before the id is checked, so lookups of ids that are not offered count as well.
        ++*lookups;
        if (position) {
            ++*withPosition;
        }
        // An id that is not offered gives a null handle. This differs from an offered but disabled
        // action, which gives a handle whose isEnabled is false.
        if (!ids.contains(id)) {
            return nullptr;
        }
        return std::make_shared<FakeDocActionHandle>(id, enabled, log);
    };
}
