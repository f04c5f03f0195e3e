/*
 * Finds the link under a point or layout offset in a text node, tracks which one is hovered, and
 * opens it or offers a menu for it. A point becomes a layout offset, the offset an inline child,
 * and the child a target plus display range; the target is then read first as a local Markdown
 * note and only after that as a web or mail URL. Clicks and the menu resolve the target in full,
 * while hovering only needs to know that a link exists and so keeps a small cache for reference
 * links. The cache and the hovered range are the state that changes between calls. Opening a note
 * runs as a detached coroutine, so success is never reported to the caller.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_link_interaction.h"

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view_model/helpers/mk_external_query.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_rich_text_node_view_model.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_logger.h"
#include "platform/clipboard/mk_clipboard.h"

#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>

namespace {

// uriForLinkTarget refuses targets with this prefix, which would otherwise parse as a URL whose
// scheme is "mk".
const QString kInternalLinkPrefix = QStringLiteral("mk:");
const QString kWebPrefix = QStringLiteral("www.");

// Null for a null view model as well as for one that is not rich text, so callers need a single
// check.
const MkRichTextNodeViewModel *richTextViewModelOf(const MkNodeViewModel *viewModel)
{
    return dynamic_cast<const MkRichTextNodeViewModel *>(viewModel);
}

// The caret's node matters because an active text run shows its Markdown markers, which shifts
// display offsets. Without a root or an active node the result is empty and no run counts as
// active.
MkRichTextNodeViewModel::ActiveId caretActiveIdOf(const MkNodeViewModel &viewModel)
{
    const MkDocumentRootNodeViewModel *root = viewModel.rootNodeViewModel();
    const MkNode::Ptr active = root ? root->caretActiveNode() : nullptr;
    return active ? MkRichTextNodeViewModel::ActiveId(active->id()) : std::nullopt;
}

// The inline child under a layout offset, when it shows anything.
std::optional<MkInlineDisplayRange> inlineChildAt(const MkNodeViewModel *viewModel, qsizetype offset)
{
    const MkRichTextNodeViewModel *richText = richTextViewModelOf(viewModel);
    if (!richText)
        return std::nullopt;
    std::optional<MkInlineDisplayRange> child
        = richText->findBlockDisplayRangeByBlockDisplayOffset(caretActiveIdOf(*richText), offset);
    if (!child || !child->node || child->displayLength == 0)
        return std::nullopt;
    return child;
}

// A reference with empty text yields null, so callers treat it as no reference link. The pointer
// is borrowed from the node and must not outlive it.
const MkInlineReferenceLinkNode *labelledReferenceLink(const MkNode &node)
{
    const auto *reference = dynamic_cast<const MkInlineReferenceLinkNode *>(&node);
    return reference && !reference->text().isEmpty() ? reference : nullptr;
}

// "C:/notes/a.md" and "C:\notes\a.md" count as absolute, "C:a.md" does not. A path with two
// leading slashes passes too, so shares need their own check.
bool isAbsoluteFilePath(const QString &path)
{
    static const QRegularExpression drive(QStringLiteral("^[a-zA-Z]:[\\\\/]"));
    return path.startsWith(QLatin1Char('/')) || drive.match(path).hasMatch();
}

// A UNC path or its slash form: probing it would contact the server it names.
bool isNetworkSharePath(const QString &path)
{
    return path.size() >= 2 && (path[0] == QLatin1Char('/') || path[0] == QLatin1Char('\\'))
        && (path[1] == QLatin1Char('/') || path[1] == QLatin1Char('\\'));
}

// A destination written in angle brackets, "<Week 1/log.md>", names what lies between them.
QString unwrappedLinkDestination(const QString &destination)
{
    // The size test keeps a lone "<" unchanged. "<>" becomes empty, which the caller rejects.
    if (destination.size() >= 2 && destination.startsWith(QLatin1Char('<'))
        && destination.endsWith(QLatin1Char('>')))
        return destination.mid(1, destination.size() - 2);
    return destination;
}

bool isMarkdownFilePath(const QString &path)
{
    const QString lowered = path.toLower();
    return lowered.endsWith(QLatin1String(".md")) || lowered.endsWith(QLatin1String(".markdown"));
}

// The parameters are taken by value because the coroutine can suspend and outlive the caller's
// objects; references would dangle after the co_await. A relative target goes to linkOpener first,
// and openAnchor is the fallback when that answers false or is not set.
QCoro::Task<void> runNoteTargetOpen(MkMarkdownLinkTarget target, MkOpenAnchorCallback openAnchor,
                                    MkAsyncMarkdownLinkOpener linkOpener)
{
    try {
        if (target.relative && linkOpener) {
            QString destination = target.path;
            // Puts back the anchor that was split off: path "log.md" with anchor "day-2" becomes
            // "log.md#day-2".
            if (target.anchor)
                destination += QLatin1Char('#') + *target.anchor;
            if (co_await linkOpener(destination))
                co_return;
        }
        if (openAnchor)
            openAnchor(target.path, target.anchor);
    } catch (const std::exception &error) {
        // Nobody awaits this task, so a failure has to end here. Standard exceptions are logged
        // and others are dropped silently.
        MkAppLogger::error(QStringLiteral("Could not open a linked note"), QStringLiteral("editor"),
                           {.error = mkExceptionText(error)});
    } catch (...) {
    }
}

} // namespace

MkTextNodeLinkInteraction::MkTextNodeLinkInteraction(HasDefinition hasDefinition,
                                                     ResolveHref resolveHref, Revision revision)
    : m_hasDefinition(std::move(hasDefinition))
    , m_resolveHref(std::move(resolveHref))
    , m_revision(std::move(revision))
{
}

// ---- finding links ----------------------------------------------------------------------------

std::optional<MkResolvedTextLink>
MkTextNodeLinkInteraction::linkAtLayoutOffset(const MkNodeViewModel *viewModel, qsizetype offset) const
{
    // Tries the child as an inline link, then as a labelled reference, then as plain text that may
    // hold bare links. The first two make the child's whole display range the link; a bare link
    // covers only its own part of the run.
    const std::optional<MkInlineDisplayRange> child = inlineChildAt(viewModel, offset);
    if (!child)
        return std::nullopt;
    const MkNode &node = *child->node;
    const DocumentTextRange childRange(child->start, child->end());
    if (const auto *link = dynamic_cast<const MkInlineLinkNode *>(&node)) {
        if (!link->isComplete())
            return std::nullopt;
        return MkResolvedTextLink{link->url(), childRange};
    }
    if (const MkInlineReferenceLinkNode *reference = labelledReferenceLink(node)) {
        // The definition is looked up on each call, so a reference whose definition is missing is
        // not a link.
        const std::optional<QString> href = resolveHref(reference->referenceIdentifier());
        if (!href)
            return std::nullopt;
        return MkResolvedTextLink{*href, childRange};
    }
    const auto *run = dynamic_cast<const MkInlineTextNode *>(&node);
    if (!run || run->isCode())
        return std::nullopt;
    const MkRichTextNodeViewModel::ActiveId active = caretActiveIdOf(*viewModel);
    // Only the run holding the caret displays its marker. With a child at 10 and a marker of 2,
    // offset 15 is index 3 in the text; a bare link at 0 to 9 then displays at 12 to 21.
    const qsizetype marker = active && *active == run->id() ? run->markdownMarkerLength() : 0;
    const qsizetype relative = offset - child->start - marker;
    const QString text = run->text();
    // A negative index lies in the opening marker and one beyond the text in the closing marker;
    // neither belongs to a link. An index equal to the size passes here but fails the half-open
    // test below.
    if (relative < 0 || relative > text.size())
        return std::nullopt;
    for (const MkBareLinkRange &bare : detectBareLinkRanges(text)) {
        if (bare.start() <= relative && relative < bare.end())
            return MkResolvedTextLink{
                bare.text(), DocumentTextRange(child->start + marker + bare.start(),
                                               child->start + marker + bare.end())};
    }
    return std::nullopt;
}

qsizetype MkTextNodeLinkInteraction::layoutOffsetUnderPoint(const MkTextNodeLayout &layout,
                                                            QPointF point)
{
    // The layout answers the nearest caret position; over the right half of a glyph that lies
    // after the glyph, so its upstream side names the character under the point.
    const DocumentPosition hit = layout.getDocumentPositionAtLocalPoint(point);
    if (hit.affinity() == MkPositionAffinity::upstream && hit.offset() > 0)
        return hit.offset() - 1;
    return hit.offset();
}

// Needed because the layout answers the nearest position even for a point in blank space, such as
// past the end of a line. Each rectangle is widened by one unit on every side, so a point just off
// the edge still counts.
bool MkTextNodeLinkInteraction::containsLocalPosition(const MkTextNodeLayout &layout,
                                                      const DocumentTextRange &range, QPointF point)
{
    const QList<QRectF> rects = layout.getLocalSelectionRects(range.contentStart(), range.contentEnd());
    return std::any_of(rects.cbegin(), rects.cend(), [point](const QRectF &rect) {
        return rect.adjusted(-1, -1, 1, 1).contains(point);
    });
}

std::optional<MkResolvedTextLink>
MkTextNodeLinkInteraction::linkAtLocalPosition(const MkNodeViewModel *viewModel,
                                               const MkTextNodeLayout &layout, QPointF point) const
{
    std::optional<MkResolvedTextLink> link
        = linkAtLayoutOffset(viewModel, layoutOffsetUnderPoint(layout, point));
    if (!link || !containsLocalPosition(layout, link->displayRange, point))
        return std::nullopt;
    return link;
}

// Hovering asks only whether a reference is defined and does not resolve its target. A positive
// answer is reused while node, identifier, definitions revision and display range all stay the
// same; a change in one of them asks again.
std::optional<DocumentTextRange>
MkTextNodeLinkInteraction::linkDisplayRangeAtLayoutOffset(const MkNodeViewModel *viewModel,
                                                          qsizetype offset)
{
    const std::optional<MkInlineDisplayRange> child = inlineChildAt(viewModel, offset);
    if (!child) {
        m_referenceHoverCache.reset();
        return std::nullopt;
    }
    const MkInlineReferenceLinkNode *reference = labelledReferenceLink(*child->node);
    if (!reference) {
        m_referenceHoverCache.reset();
        const std::optional<MkResolvedTextLink> link = linkAtLayoutOffset(viewModel, offset);
        return link ? std::optional<DocumentTextRange>(link->displayRange) : std::nullopt;
    }
    const DocumentTextRange range(child->start, child->end());
    const qint64 revision = definitionsRevision();
    const QString identifier = reference->referenceIdentifier();
    if (m_referenceHoverCache && m_referenceHoverCache->nodeId == reference->id()
        && m_referenceHoverCache->referenceIdentifier == identifier
        && m_referenceHoverCache->revision == revision
        && m_referenceHoverCache->displayRange == range)
        return m_referenceHoverCache->displayRange;
    // A missing definition is not cached, so the next hover over the same reference asks again.
    if (!hasDefinition(identifier)) {
        m_referenceHoverCache.reset();
        return std::nullopt;
    }
    m_referenceHoverCache = ReferenceHoverResolution{reference->id(), identifier, revision, range};
    return range;
}

std::optional<DocumentTextRange>
MkTextNodeLinkInteraction::linkDisplayRangeAtLocalPosition(const MkNodeViewModel *viewModel,
                                                           const MkTextNodeLayout &layout,
                                                           QPointF point)
{
    const std::optional<DocumentTextRange> range
        = linkDisplayRangeAtLayoutOffset(viewModel, layoutOffsetUnderPoint(layout, point));
    if (!range || !containsLocalPosition(layout, *range, point))
        return std::nullopt;
    return range;
}

// ---- hovering ---------------------------------------------------------------------------------

void MkTextNodeLinkInteraction::setHoveredLinkRange(const std::optional<DocumentTextRange> &range,
                                                    const std::function<void()> &changed)
{
    // Done before the equality test, so leaving a link drops the cache even when no range was
    // hovered.
    if (!range)
        m_referenceHoverCache.reset();
    if (range == m_hoveredRange)
        return;
    // Stored before the callback runs, so a repaint it triggers already sees the new range.
    m_hoveredRange = range;
    if (changed)
        changed();
}

std::optional<DocumentTextRange>
MkTextNodeLinkInteraction::hoveredLinkRangeForLayout(const MkTextNodeLayout &layout) const
{
    if (!m_hoveredRange)
        return std::nullopt;
    const qsizetype length = layout.text().size();
    // The text may have shrunk since the range was stored. Range 12 to 21 becomes 12 to 15 in a
    // text of 15, and 10 to 10, hence nothing, in a text of 10. Using start as the lower bound for
    // end keeps the clamp's bounds in order.
    const qsizetype start = std::clamp<qsizetype>(m_hoveredRange->contentStart(), 0, length);
    const qsizetype end = std::clamp<qsizetype>(m_hoveredRange->contentEnd(), start, length);
    if (start == end)
        return std::nullopt;
    return DocumentTextRange(start, end);
}

// ---- opening ----------------------------------------------------------------------------------

bool MkTextNodeLinkInteraction::isControlClickOpenRequested(Qt::KeyboardModifiers eventModifiers)
{
    // Control counts if either the event carries it or the keyboard reports it held at this
    // moment.
    return ((eventModifiers | QGuiApplication::queryKeyboardModifiers()) & Qt::ControlModifier) != 0;
}

// True means a link was found and an open was started, not that it succeeded. False leaves the
// click to the caller, also when the link has a target that cannot be opened.
bool MkTextNodeLinkInteraction::openLinkAtLocalPosition(const MkTextNodeLayout &layout,
                                                        QPointF point,
                                                        const MkLinkOpenContext &context,
                                                        const MkNodeViewModel *viewModel) const
{
    const std::optional<MkResolvedTextLink> link = linkAtLocalPosition(viewModel, layout, point);
    if (!link)
        return false;
    if (const std::optional<MkMarkdownLinkTarget> note
        = localMarkdownTargetForLinkTarget(link->target, context)) {
        openNoteTarget(*note, context);
        return true;
    }
    if (const std::optional<QUrl> uri = openableUriForLinkTarget(link->target)) {
        openExternalLink(*uri, context);
        return true;
    }
    return false;
}

bool MkTextNodeLinkInteraction::isEmailTarget(const QString &target)
{
    // The domain needs at least one dot, so a bare host such as localhost does not match. The
    // pattern ends in \z because $ would also accept a trailing newline.
    static const QRegularExpression email(QStringLiteral(
        "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)+\\z"));
    return email.match(target).hasMatch();
}

std::optional<QUrl> MkTextNodeLinkInteraction::uriForLinkTarget(const QString &target)
{
    const QString trimmed = mkTrim(target);
    if (trimmed.isEmpty() || trimmed.startsWith(kInternalLinkPrefix))
        return std::nullopt;
    QString text = trimmed;
    if (trimmed.startsWith(kWebPrefix))
        text = QStringLiteral("https://") + trimmed;
    else if (isEmailTarget(trimmed))
        text = QStringLiteral("mailto:") + trimmed;
    const QUrl uri(text, QUrl::StrictMode);
    // A relative path such as "log.md" has no scheme and ends here.
    // localMarkdownTargetForLinkTarget relies on this to tell file paths from URLs.
    if (!uri.isValid() || uri.scheme().isEmpty())
        return std::nullopt;
    return uri;
}

std::optional<QUrl> MkTextNodeLinkInteraction::openableUriForLinkTarget(const QString &target)
{
    std::optional<QUrl> uri = uriForLinkTarget(target);
    if (!uri)
        return std::nullopt;
    // Only these three schemes may leave the editor; a file URL or a custom scheme gives nothing
    // to open.
    const QString scheme = uri->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")
        && scheme != QLatin1String("mailto"))
        return std::nullopt;
    return uri;
}

std::optional<MkMarkdownLinkTarget>
MkTextNodeLinkInteraction::localMarkdownTargetForLinkTarget(const QString &target,
                                                            const MkLinkOpenContext &context)
{
    if (!context.openAnchor && !context.linkOpener)
        return std::nullopt;
    const QString trimmed = unwrappedLinkDestination(mkTrim(target));
    if (trimmed.isEmpty() || trimmed.startsWith(kWebPrefix))
        return std::nullopt;
    // Splits at the first hash: "log.md#day-2" gives "log.md" and "day-2", while "log.md#" gives
    // an anchor that is present but empty. "#day-2" has no path and refers to the source note
    // itself.
    const qsizetype hash = trimmed.indexOf(QLatin1Char('#'));
    const QString pathPart = hash < 0 ? trimmed : trimmed.left(hash);
    const std::optional<QString> anchor
        = hash < 0 ? std::nullopt : std::optional<QString>(trimmed.mid(hash + 1));
    QString filePath = pathPart;
    if (filePath.isEmpty()) {
        if (!context.sourcePath || context.sourcePath->isEmpty())
            return std::nullopt;
        filePath = *context.sourcePath;
    }
    // Absolute paths must skip the URL test, because "C:/notes/a.md" would parse as a URL with
    // scheme "c" and be refused.
    const bool absolute = isAbsoluteFilePath(filePath);
    if (!absolute && uriForLinkTarget(trimmed))
        return std::nullopt;
    if (!isMarkdownFilePath(filePath) || isNetworkSharePath(filePath))
        return std::nullopt;
    // A relative path is passed on unresolved and without checking that the file exists; that is
    // left to linkOpener. An anchor into the source note does not take this route.
    if (!absolute && !pathPart.isEmpty() && context.linkOpener)
        return MkMarkdownLinkTarget{pathPart, anchor, true};
    if (!context.openAnchor)
        return std::nullopt;
    QString resolved = filePath;
    if (context.resolveResourcePath) {
        // An empty answer keeps the path as written.
        const QString answer = context.resolveResourcePath(filePath);
        if (!answer.isEmpty())
            resolved = answer;
    }
    // A note on a share resolves to one as well: no probe leaves this machine.
    if (isNetworkSharePath(resolved) || !context.services.isExistingFile(resolved))
        return std::nullopt;
    return MkMarkdownLinkTarget{resolved, anchor, false};
}

void MkTextNodeLinkInteraction::openNoteTarget(const MkMarkdownLinkTarget &target,
                                               const MkLinkOpenContext &context)
{
    // Left to finish on its own; it catches everything itself.
    QCoro::Task<void> running = runNoteTargetOpen(target, context.openAnchor, context.linkOpener);
}

// The scheme is not checked here, so pass only what openableUriForLinkTarget returned.
void MkTextNodeLinkInteraction::openExternalLink(const QUrl &uri, const MkLinkOpenContext &context)
{
    launchExternalUrlOpen(uri, context.services.urlOpenerOrSystem(),
                          context.services.pluginRegistrationsOrInstance());
}

// ---- the link menu ----------------------------------------------------------------------------

MkEditorMenuEntries MkTextNodeLinkInteraction::linkMenuEntries(
    const AppLocalizations &localizations, bool hasNoteTarget, bool hasOpenableUri,
    const MkEditorMenuEntries &trailingEntries)
{
    MkEditorMenuEntries entries;
    // A note takes precedence, so at most one open entry appears. A target that is neither still
    // gets the copy entry.
    if (hasNoteTarget)
        entries.append(MkEditorMenuEntry::item(kOpenNoteLinkValue, localizations.uiOpenNote()));
    else if (hasOpenableUri)
        entries.append(MkEditorMenuEntry::item(kOpenLinkValue, localizations.uiOpenLink()));
    entries.append(MkEditorMenuEntry::item(kCopyLinkValue, localizations.uiCopyLink()));
    if (!trailingEntries.isEmpty()) {
        entries.append(MkEditorMenuEntry::divider());
        entries.append(trailingEntries);
    }
    return entries;
}

// False means no menu was shown, so the caller can show another. Once the menu has been up the
// result is true, even if the user dismissed it.
bool MkTextNodeLinkInteraction::showTextContextMenu(QPointF globalPoint, qsizetype layoutOffset,
                                                    const OtherSelection &otherSelection,
                                                    const MkLinkOpenContext &context,
                                                    const MkEditorMenuEntries &trailingEntries,
                                                    const MkNodeViewModel *viewModel) const
{
    const std::optional<MkResolvedTextLink> link = linkAtLayoutOffset(viewModel, layoutOffset);
    if (!link)
        return false;
    const std::optional<MkMarkdownLinkTarget> note
        = localMarkdownTargetForLinkTarget(link->target, context);
    const std::optional<QUrl> uri = openableUriForLinkTarget(link->target);
    MkEditorViewHost *host = context.services.host();
    if (!host)
        return false;
    const std::optional<QString> chosen = host->showMenu(
        linkMenuEntries(host->localizations(), note.has_value(), uri.has_value(), trailingEntries),
        globalPoint);
    // Everything below uses what was captured before the menu: this interaction may be gone.
    if (!chosen)
        return true;
    if (*chosen == kOpenNoteLinkValue && note) {
        openNoteTarget(*note, context);
    } else if (*chosen == kOpenLinkValue && uri) {
        openExternalLink(*uri, context);
    } else if (*chosen == kCopyLinkValue) {
        try {
            context.services.clipboardOrSystem().writeText(link->target);
        } catch (const std::exception &error) {
            MkAppLogger::error(QStringLiteral("Could not copy a link"), QStringLiteral("editor"),
                               {.error = mkExceptionText(error)});
        }
    } else if (otherSelection) {
        // Values that are not handled above belong to the trailing entries and go back to whoever
        // supplied them.
        otherSelection(*chosen);
    }
    return true;
}
