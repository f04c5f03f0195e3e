/*
 * Edits code text directly when the caret is in a code block body, and otherwise passes the key on
 * to the list level command. Inside a body, a non-collapsed selection shifts the selected lines,
 * while a bare caret inserts or removes spaces right before itself. Each edit builds the new
 * string first, writes it through one helper, and then places the caret or selection by offsets
 * worked out from the old text.
 */
#include "editor/mk_editor/view_model/commands/toggle/mk_handle_tab_key_command.h"

#include "editor/mk_editor/document/model/blocks/mk_code_body_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_change_level_commands.h"
#include "editor/mk_editor/view_model/helpers/mk_text_lines.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

const QString kCodeIndent = QStringLiteral("    ");
// Must equal the length of kCodeIndent, since caret and selection offsets move by this number
// while the string itself is what gets inserted.
constexpr qsizetype kCodeIndentLength = 4;

void writeCodeBodyText(MkTextNode &body, const QString &text)
{
    // The sync follows the new text directly, so an edit made through this helper can't leave it
    // out.
    body.setText(text);
    syncCodeBlockFieldsForBody(body);
}

// Moves one selection end to a new offset while keeping its node, affinity and offset space. The
// text passed in must be the body's new text, as it sets the upper limit.
DocumentPosition codeBodyPosition(const DocumentPosition &like, qsizetype offset,
                                  const QString &text)
{
    return DocumentPosition(like.node(), TextNodePosition(std::clamp<qsizetype>(offset, 0, text.size())),
                            like.affinity(), like.offsetSpace());
}

} // namespace

void HandleTabKeyCommand::execute(MkDocumentView &view) const
{
    if (handleCodeBodyTab(view)) {
        return;
    }
    ChangeListItemLevelCommand(m_reverse ? ListItemLevelDirection::decrease
                                         : ListItemLevelDirection::increase)
        .execute(view);
}

bool HandleTabKeyCommand::handleCodeBodyTab(MkDocumentView &view) const
{
    MkDocumentViewModel &viewModel = view.documentViewModel();
    const std::optional<DocumentPosition> &caret = viewModel.rootNodeViewModel().caretPosition();
    if (!caret || !dynamic_cast<MkCodeBodyNode *>(caret->node().get())) {
        return false;
    }
    const std::optional<DocumentSelection> &selection = viewModel.selection();
    if (selection && !selection->isCollapsed()) {
        // Counts as handled even if no line changes, so the key doesn't go on to change a list
        // level.
        handleCodeBodySelectionTab(view, *selection);
        return true;
    }
    auto &body = static_cast<MkTextNode &>(*caret->node());
    // Keeps the offset within the text, as both caret edits cut the string there.
    const qsizetype offset = std::clamp<qsizetype>(caret->offset(), 0, body.text().size());
    if (m_reverse) {
        unindentAtCaret(view, body, offset);
    } else {
        insertIndentAtCaret(view, body, offset);
    }
    return true;
}

void HandleTabKeyCommand::insertIndentAtCaret(MkDocumentView &view, MkTextNode &body,
                                              qsizetype offset) const
{
    const QString text = body.text();
    writeCodeBodyText(body, text.left(offset) + kCodeIndent + text.mid(offset));
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(body.shared_from_this(), TextNodePosition(offset + kCodeIndentLength)));
}

void HandleTabKeyCommand::unindentAtCaret(MkDocumentView &view, MkTextNode &body,
                                          qsizetype offset) const
{
    const QString text = body.text();
    const qsizetype lineStart = lineStartBeforeOffset(text, offset);
    // Steps back over at most four spaces and stops at the line start or at another character, a
    // tab included. With six spaces before a caret at offset 6 of the first line, start ends at 2
    // and four spaces go; after "ab" and two spaces, just those two go.
    qsizetype start = offset;
    while (start > lineStart && offset - start < kCodeIndentLength
           && text.at(start - 1) == QLatin1Char(' ')) {
        --start;
    }
    // Nothing to remove, so the text isn't written and the caret isn't set.
    if (start == offset) {
        return;
    }
    writeCodeBodyText(body, text.left(start) + text.mid(offset));
    view.documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition(body.shared_from_this(), TextNodePosition(start)));
}

void HandleTabKeyCommand::handleCodeBodySelectionTab(MkDocumentView &view,
                                                     const DocumentSelection &selection) const
{
    auto *body = dynamic_cast<MkCodeBodyNode *>(selection.base().node().get());
    // Both ends must lie in the same body, because the offsets below index a single string.
    if (!body || selection.extent().node()->id() != body->id()) {
        return;
    }
    const QString text = body->text();
    const qsizetype base = std::clamp<qsizetype>(selection.base().offset(), 0, text.size());
    const qsizetype extent = std::clamp<qsizetype>(selection.extent().offset(), 0, text.size());
    // The base may come after the extent, so the line lookup gets them sorted. The originals stay
    // apart to keep the direction of the selection.
    const QList<qsizetype> lineStarts =
        selectedLineStarts(text, std::min(base, extent), std::max(base, extent));

    QString newText = text;
    qsizetype newBase = base;
    qsizetype newExtent = extent;
    if (!m_reverse) {
        // Going from the last line to the first keeps the earlier line starts valid while the
        // string grows.
        for (qsizetype index = lineStarts.size() - 1; index >= 0; --index) {
            newText.insert(lineStarts.at(index), kCodeIndent);
        }
        // Adds four for each indented line that starts before this end. With line starts 0 and 5,
        // an end at 7 moves to 15, while an end at 0 stays and so takes in the new indent.
        const auto shifted = [&lineStarts](qsizetype end) {
            const auto before = std::count_if(lineStarts.cbegin(), lineStarts.cend(),
                                              [end](qsizetype start) { return start < end; });
            return end + kCodeIndentLength * before;
        };
        newBase = shifted(base);
        newExtent = shifted(extent);
    } else {
        QList<IndentRemoval> removals;
        for (const qsizetype lineStart : lineStarts) {
            const qsizetype length = indentRemovalLength(text, lineStart, kCodeIndentLength);
            if (length > 0) {
                removals.append({lineStart, length});
            }
        }
        if (removals.isEmpty()) {
            return;
        }
        // Removing from the back keeps the earlier offsets valid, as with the inserts above.
        for (qsizetype index = removals.size() - 1; index >= 0; --index) {
            newText.remove(removals.at(index).lineStart, removals.at(index).length);
        }
        // Subtracts the removals that lie before this end and pulls an end inside a removed indent
        // back to its line start. With removals of 4 at 0 and 2 at 7, an end at 11 becomes 5 and
        // one at 8 becomes 3. This relies on the removals being in ascending order.
        const auto adjusted = [&removals](qsizetype end) {
            qsizetype removedBefore = 0;
            for (const IndentRemoval &removal : removals) {
                const qsizetype removalEnd = removal.lineStart + removal.length;
                if (removalEnd <= end) {
                    removedBefore += removal.length;
                } else if (removal.lineStart < end) {
                    return removal.lineStart - removedBefore;
                }
            }
            return end - removedBefore;
        };
        newBase = adjusted(base);
        newExtent = adjusted(extent);
    }
    writeCodeBodyText(*body, newText);
    view.documentViewModel().setSelectionSilently(
        DocumentSelection(codeBodyPosition(selection.base(), newBase, newText),
                          codeBodyPosition(selection.extent(), newExtent, newText)));
}
