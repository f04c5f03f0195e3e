#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view/mk_editor_menu_entry.h"
#include "editor/mk_editor/view/node_view/mk_node_view_services.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_handlers.h"

#include <QPointF>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class AppLocalizations;
class MkNodeViewModel;
class MkTextNodeLayout;

// A link found in a text: its target (a URL, a reference's href or a bare address as written)
// and its range in layout offsets.
struct MkResolvedTextLink
{
    QString target;
    DocumentTextRange displayRange;
};

// A link target that is another note, with the heading to open it at. A relative target is
// opened through the document's own link opener (notes of cloud workspaces); the others are
// resolved local paths.
struct MkMarkdownLinkTarget
{
    QString path;
    std::optional<QString> anchor;
    bool relative = false;

    bool operator==(const MkMarkdownLinkTarget &) const = default;
};

// What opening a link needs of the document around the text view, captured when the user asks.
struct MkLinkOpenContext
{
    MkOpenAnchorCallback openAnchor;
    std::optional<QString> sourcePath;
    MkAsyncMarkdownLinkOpener linkOpener;
    MkDocument::ResourcePathResolver resolveResourcePath;
    MkNodeViewServices services;
};

// What a text view does with the links in its text: finds the link under a layout offset or a
// point (inline links, reference links through the document's definitions, bare addresses in
// ordinary text), keeps the hovered link range that the view paints, opens links on
// Control+click, tells notes from external addresses and shows the link menu.
//
// Only http, https and mailto addresses are ever opened: a note's link could otherwise launch
// any protocol handler of the system. Note targets on network shares are neither probed nor
// opened, since probing one contacts the server that the note names.
class MkTextNodeLinkInteraction
{
public:
    using HasDefinition = std::function<bool(const QString &identifier)>;
    using ResolveHref = std::function<std::optional<QString>(const QString &identifier)>;
    using Revision = std::function<qint64()>;
    // Called with a menu choice that is not one of the link entries.
    using OtherSelection = std::function<void(const QString &value)>;

    inline static const QString kOpenNoteLinkValue = QStringLiteral("__open_note_link__");
    inline static const QString kOpenLinkValue = QStringLiteral("__open_link__");
    inline static const QString kCopyLinkValue = QStringLiteral("__copy_link__");

    MkTextNodeLinkInteraction(HasDefinition hasDefinition, ResolveHref resolveHref,
                              Revision revision);

    bool hasDefinition(const QString &identifier) const { return m_hasDefinition(identifier); }
    std::optional<QString> resolveHref(const QString &identifier) const
    {
        return m_resolveHref(identifier);
    }
    qint64 definitionsRevision() const { return m_revision(); }

    // ---- finding links ----
    std::optional<MkResolvedTextLink> linkAtLayoutOffset(const MkNodeViewModel *viewModel,
                                                         qsizetype offset) const;
    // Only when the point lies on one of the link's rows (grown by 1 px on every side).
    std::optional<MkResolvedTextLink> linkAtLocalPosition(const MkNodeViewModel *viewModel,
                                                          const MkTextNodeLayout &layout,
                                                          QPointF point) const;
    // The range to highlight; a reference link only asks whether its definition exists.
    std::optional<DocumentTextRange> linkDisplayRangeAtLayoutOffset(const MkNodeViewModel *viewModel,
                                                                    qsizetype offset);
    std::optional<DocumentTextRange>
    linkDisplayRangeAtLocalPosition(const MkNodeViewModel *viewModel, const MkTextNodeLayout &layout,
                                    QPointF point);

    // ---- hovering ----
    // Calls `changed` only when the range differs from the stored one.
    void setHoveredLinkRange(const std::optional<DocumentTextRange> &range,
                             const std::function<void()> &changed);
    const std::optional<DocumentTextRange> &hoveredRange() const { return m_hoveredRange; }
    // The stored range clamped into the layout's text; none when that leaves it empty.
    std::optional<DocumentTextRange> hoveredLinkRangeForLayout(const MkTextNodeLayout &layout) const;

    // ---- opening ----
    // Whether Control is held (Meta is not); the click's own modifiers count as well.
    static bool isControlClickOpenRequested(Qt::KeyboardModifiers eventModifiers = Qt::NoModifier);
    // Opens the link under the point; true when one was opened (without waiting for it).
    bool openLinkAtLocalPosition(const MkTextNodeLayout &layout, QPointF point,
                                 const MkLinkOpenContext &context,
                                 const MkNodeViewModel *viewModel) const;

    // The URI a target stands for: "www." gets "https://", an e-mail address "mailto:", anything
    // else that parses with a scheme is itself; the program's "mk:" links and the rest give none.
    static std::optional<QUrl> uriForLinkTarget(const QString &target);
    // The URI only when it may be opened in the system's handler: http, https or mailto.
    static std::optional<QUrl> openableUriForLinkTarget(const QString &target);
    static bool isEmailTarget(const QString &target);
    // The note a target names, or none (external, not a Markdown file, missing, on a share).
    static std::optional<MkMarkdownLinkTarget>
    localMarkdownTargetForLinkTarget(const QString &target, const MkLinkOpenContext &context);
    // Both run on by themselves; failures are logged, never shown.
    static void openNoteTarget(const MkMarkdownLinkTarget &target, const MkLinkOpenContext &context);
    static void openExternalLink(const QUrl &uri, const MkLinkOpenContext &context);

    // ---- the link menu of edit mode ----
    // The entries for a link: open (note or address), copy, then the trailing entries after a
    // divider.
    static MkEditorMenuEntries linkMenuEntries(const AppLocalizations &localizations,
                                               bool hasNoteTarget, bool hasOpenableUri,
                                               const MkEditorMenuEntries &trailingEntries);
    // Shows the link menu for the link at the layout offset and acts on the choice. False
    // (nothing shown) when there is no link there or no window to show it in.
    bool showTextContextMenu(QPointF globalPoint, qsizetype layoutOffset,
                             const OtherSelection &otherSelection,
                             const MkLinkOpenContext &context,
                             const MkEditorMenuEntries &trailingEntries,
                             const MkNodeViewModel *viewModel) const;

private:
    struct ReferenceHoverResolution
    {
        QString nodeId;
        QString referenceIdentifier;
        qint64 revision = 0;
        DocumentTextRange displayRange;
    };

    static bool containsLocalPosition(const MkTextNodeLayout &layout, const DocumentTextRange &range,
                                      QPointF point);
    static qsizetype layoutOffsetUnderPoint(const MkTextNodeLayout &layout, QPointF point);

    HasDefinition m_hasDefinition;
    ResolveHref m_resolveHref;
    Revision m_revision;
    std::optional<ReferenceHoverResolution> m_referenceHoverCache;
    std::optional<DocumentTextRange> m_hoveredRange;
};
