#pragma once

#include "editor/mk_editor/document/links/mk_internal_link_kind.h"

#include <QString>

#include <optional>

// A link destination of the program's own scheme: "mk:", the kind's name and optionally ":" and
// a payload taken as it stands (further colons, spaces, anything; nothing is escaped). Cards,
// todos, embedded media and export all read their links through this.
class MkInternalLinkTarget
{
public:
    MkInternalLinkTarget(MkInternalLinkKind kind, std::optional<QString> payload)
        : m_kind(kind), m_payload(std::move(payload))
    {
    }

    MkInternalLinkKind kind() const { return m_kind; }
    // None for "mk:todo", empty for "mk:todo:".
    const std::optional<QString> &payload() const { return m_payload; }

    // None unless the text is "mk:" and one of the kind names exactly (case-sensitive), optionally
    // followed by ":" and the payload.
    static std::optional<MkInternalLinkTarget> parse(const QString &target);
    // "mk:<kind>", followed by ":" and the payload when the payload is not empty.
    static QString format(MkInternalLinkKind kind, const std::optional<QString> &payload = {});

    static bool isKind(const QString &target, MkInternalLinkKind kind);
    static bool isTypedCard(const QString &target) { return isKind(target, MkInternalLinkKind::card); }
    static bool isTypedTodo(const QString &target) { return isKind(target, MkInternalLinkKind::todo); }
    // The older forms: a link labelled "card" to another "mk:" target, and a link labelled "todo"
    // (any case) whose "mk:" target names no kind.
    static bool isLegacyCardLink(const QString &label, const QString &target);
    static bool isLegacyTodoLink(const QString &label, const QString &target);
    static bool isCardLink(const QString &label, const QString &target);
    static bool isTodoLink(const QString &label, const QString &target);

private:
    MkInternalLinkKind m_kind;
    std::optional<QString> m_payload;
};
