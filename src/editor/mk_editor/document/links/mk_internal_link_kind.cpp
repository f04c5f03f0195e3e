/*
 * Translates between link kinds and their names through one table, which both directions scan, so
 * writing and reading a kind cannot drift apart.
 */
#include "editor/mk_editor/document/links/mk_internal_link_kind.h"

namespace {

constexpr std::pair<MkInternalLinkKind, const char16_t *> kNames[] = {
    {MkInternalLinkKind::card, u"card"},     {MkInternalLinkKind::todo, u"todo"},
    {MkInternalLinkKind::image, u"image"},   {MkInternalLinkKind::audio, u"audio"},
    {MkInternalLinkKind::video, u"video"},   {MkInternalLinkKind::scratch, u"scratch"},
};

} // namespace

QString toCode(MkInternalLinkKind kind)
{
    for (const auto &[value, name] : kNames) {
        if (value == kind) {
            return QString::fromUtf16(name);
        }
    }
    // Reached only for a value without a row in kNames, so a new enumerator needs its row here to
    // get a name.
    return {};
}

std::optional<MkInternalLinkKind> internalLinkKindFromCode(QStringView code)
{
    for (const auto &[value, name] : kNames) {
        if (code == QStringView(name)) {
            return value;
        }
    }
    return std::nullopt;
}
