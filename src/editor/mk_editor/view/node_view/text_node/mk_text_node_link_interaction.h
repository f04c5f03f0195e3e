#pragma once

#include "editor/mk_editor/document/position/mk_document_text_range.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

// What a text view does with the links in its text: for now only where the pointer hovers one
// (none until link hovering is handled) and the document's link reference definitions, which
// the view reaches through the root node view.
class MkTextNodeLinkInteraction
{
public:
    using HasDefinition = std::function<bool(const QString &identifier)>;
    using ResolveHref = std::function<std::optional<QString>(const QString &identifier)>;
    using Revision = std::function<qint64()>;

    MkTextNodeLinkInteraction(HasDefinition hasDefinition, ResolveHref resolveHref,
                              Revision revision)
        : m_hasDefinition(std::move(hasDefinition))
        , m_resolveHref(std::move(resolveHref))
        , m_revision(std::move(revision))
    {
    }

    bool hasDefinition(const QString &identifier) const { return m_hasDefinition(identifier); }
    std::optional<QString> resolveHref(const QString &identifier) const
    {
        return m_resolveHref(identifier);
    }
    qint64 definitionsRevision() const { return m_revision(); }

    // The layout range of the link under the pointer in this view.
    const std::optional<DocumentTextRange> &hoveredRange() const { return m_hoveredRange; }
    // Whether a Control-click should open the link under the pointer, and opening it; neither
    // happens until links are opened from the text, so every click goes on to the caret.
    bool isControlClickOpenRequested() const { return false; }
    bool openLinkAtLocalPosition(QPointF) { return false; }

private:
    HasDefinition m_hasDefinition;
    ResolveHref m_resolveHref;
    Revision m_revision;
    std::optional<DocumentTextRange> m_hoveredRange;
};
