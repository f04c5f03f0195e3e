/*
 * Rewrites the comma-separated fields in a card link's target so that its table field says whether
 * tables are hidden. targetWithTableMode works on strings alone, and execute applies its result to
 * the link node while keeping the caret's place in it. Both the typed "mk:card" form and the plain
 * "mk:" form keep their own prefix.
 */
#include "editor/mk_editor/view_model/commands/srs/mk_update_card_tag_table_mode_command.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view_model/commands/mk_rich_text_markdown_edit.h"
#include "editor/mk_editor/view_model/commands/srs/mk_tag_line_editing.h"
#include "foundation/mk_text.h"

UpdateCardTagTableModeCommand::UpdateCardTagTableModeCommand(std::shared_ptr<MkInlineLinkNode> link,
                                                             bool hide)
    : m_link(std::move(link)), m_hide(hide)
{
}

std::optional<QString> UpdateCardTagTableModeCommand::targetWithTableMode(const QString &label,
                                                                          const QString &target,
                                                                          bool hide)
{
    if (!MkInternalLinkTarget::isCardLink(label, target)) {
        return std::nullopt;
    }
    static const QString typedPrefix = QStringLiteral("mk:card");
    const bool typed = MkInternalLinkTarget::isTypedCard(target);
    QString payload;
    if (typed) {
        // The extra 1 skips the separator after the prefix: "mk:card:a,table=hide" yields
        // "a,table=hide". A bare "mk:card" has no separator and yields no fields.
        payload = target.size() > typedPrefix.size() ? target.mid(typedPrefix.size() + 1) : QString();
    } else {
        payload = target.mid(3);
    }
    QStringList fields;
    // Dropping every old table field, whatever its letter case, keeps a repeated call from adding
    // duplicates. Empty fields go too, including the single one that splitting an empty payload
    // returns.
    for (const QString &field : payload.split(QLatin1Char(','))) {
        const QString trimmed = mkTrim(field);
        if (!trimmed.isEmpty()
            && !trimmed.startsWith(QLatin1String("table="), Qt::CaseInsensitive)) {
            fields.append(trimmed);
        }
    }
    // The new field goes last: hiding turns "mk:card" into "mk:card:table=hide", and showing turns
    // that back into "mk:card".
    if (hide) {
        fields.append(QStringLiteral("table=hide"));
    }
    const QString joined = fields.join(QLatin1Char(','));
    if (typed) {
        return joined.isEmpty() ? typedPrefix : typedPrefix + QLatin1Char(':') + joined;
    }
    return QStringLiteral("mk:") + joined;
}

void UpdateCardTagTableModeCommand::execute(MkDocumentView &view) const
{
    if (!m_link) {
        return;
    }
    const std::shared_ptr<MkRichTextNode> block = richTextBlockOfNode(m_link);
    const std::optional<QString> target =
        targetWithTableMode(m_link->text(), m_link->url(), m_hide);
    // The comparison is by string, so a target with blanks around its fields counts as changed
    // even if its table mode stays the same: "mk:a, b" becomes "mk:a,b".
    if (!block || !target || *target == m_link->url()) {
        return;
    }
    rewriteLinkTarget(view, *m_link, *block, *target, caretMarkdownOffsetInLink(view, *m_link));
}
