/*
 * Gets the field text out of a matched tag and cuts the tag from its line, using the offsets the
 * match holds.
 */
#include "editor/mk_editor/document/links/mk_todo_tag_match.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"

std::optional<QString> TodoTagMatch::metadataSource() const
{
    if (syntax == TodoTagSyntax::legacy) {
        // Drops the three characters of "mk:".
        return target.mid(3);
    }
    const auto parsed = MkInternalLinkTarget::parse(target);
    return parsed ? parsed->payload() : std::nullopt;
}

QString TodoTagMatch::unwrapFrom(const QString &line) const
{
    return line.left(start) + labelSource + line.mid(end);
}
