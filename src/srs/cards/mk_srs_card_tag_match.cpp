/*
 * Gives the field text of a matched card link, ready to be split into metadata.
 */
#include "srs/cards/mk_srs_card_tag_match.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"

std::optional<QString> SrsCardTagMatch::metadataSource() const
{
    if (syntax == SrsCardTagSyntax::legacy) {
        // Skips the three characters of "mk:".
        return target.mid(3);
    }
    const auto parsed = MkInternalLinkTarget::parse(target);
    return parsed ? parsed->payload() : std::nullopt;
}
