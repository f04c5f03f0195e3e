#include "editor/mk_editor/document/links/mk_internal_link_target.h"

namespace {

const QString kScheme = QStringLiteral("mk:");

} // namespace

std::optional<MkInternalLinkTarget> MkInternalLinkTarget::parse(const QString &target)
{
    if (!target.startsWith(kScheme)) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(target).sliced(kScheme.size());
    const qsizetype colon = rest.indexOf(u':');
    const std::optional<MkInternalLinkKind> kind =
        internalLinkKindFromCode(colon < 0 ? rest : rest.first(colon));
    if (!kind) {
        return std::nullopt;
    }
    if (colon < 0) {
        return MkInternalLinkTarget(*kind, std::nullopt);
    }
    return MkInternalLinkTarget(*kind, rest.sliced(colon + 1).toString());
}

QString MkInternalLinkTarget::format(MkInternalLinkKind kind, const std::optional<QString> &payload)
{
    QString text = kScheme + toCode(kind);
    if (payload && !payload->isEmpty()) {
        text += QLatin1Char(':') + *payload;
    }
    return text;
}

bool MkInternalLinkTarget::isKind(const QString &target, MkInternalLinkKind kind)
{
    const auto parsed = parse(target);
    return parsed && parsed->kind() == kind;
}

bool MkInternalLinkTarget::isLegacyCardLink(const QString &label, const QString &target)
{
    return label == QLatin1String("card") && target.startsWith(kScheme) && !isTypedCard(target);
}

bool MkInternalLinkTarget::isLegacyTodoLink(const QString &label, const QString &target)
{
    // A failed parse is what marks the old form: in "mk:due=2024-05-01" the text "due=2024-05-01"
    // is no kind name.
    return label.toLower() == QLatin1String("todo") && target.startsWith(kScheme)
        && !parse(target);
}

bool MkInternalLinkTarget::isCardLink(const QString &label, const QString &target)
{
    return isTypedCard(target) || isLegacyCardLink(label, target);
}

bool MkInternalLinkTarget::isTodoLink(const QString &label, const QString &target)
{
    return isTypedTodo(target) || isLegacyTodoLink(label, target);
}
