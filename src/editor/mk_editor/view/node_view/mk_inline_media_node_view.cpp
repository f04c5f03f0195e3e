/*
 * Draws an audio or video embed as a fixed-size chip, reusing the image view's content box, tap
 * suppression, measurement and embedding. Each build sets the box up afresh with colours, glyph,
 * tooltip and tap handlers taken from the current state. Taps either move the caret into the embed
 * or switch the player controls, whose open state is kept as a node id in the root view model, so
 * a switch rebuilds both this view and the root. The menu offers only what the root's handlers and
 * the kind of source allow.
 */
#include "editor/mk_editor/view/node_view/mk_inline_media_node_view.h"

#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/inline_image_node_view/mk_inline_image_content_box.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_media_node_view_model.h"

namespace {

// The chip's background: the scheme's on-surface colour at 8 % opacity.
MkArgb mkMediaChipFill(MkArgb onSurface)
{
    // Adding 50 before the division rounds to the nearest step: an opaque colour gives (255 * 8 +
    // 50) / 100 = 20, so 0xFF112233 becomes 0x14112233.
    const MkArgb alpha = (((onSurface >> 24) & 0xFF) * 8 + 50) / 100;
    return (alpha << 24) | (onSurface & 0x00FFFFFF);
}

} // namespace

MkInlineMediaNode &MkInlineMediaNodeView::mediaNode() const
{
    return static_cast<MkInlineMediaNode &>(node());
}

std::shared_ptr<MkInlineMediaNodeViewModel> MkInlineMediaNodeView::mediaViewModel() const
{
    return std::dynamic_pointer_cast<MkInlineMediaNodeViewModel>(viewModel());
}

bool MkInlineMediaNodeView::isChipActive() const
{
    if (!rootView())
        return false;
    const MkDocumentRootNodeViewModel &root = rootView()->rootViewModel();
    // While editing, the chip lights up for the caret, even if its controls are closed; in view
    // mode it lights up for open controls.
    return root.editable() ? isActive() : root.openMediaControlsNodeId() == nodeId();
}

std::shared_ptr<MkRenderBox> MkInlineMediaNodeView::build(const MkNodeBuildContext &context)
{
    const std::shared_ptr<MkInlineImageNodeViewModel> media = imageViewModel();
    if (media)
        media->requestAsyncResource(requestRebuild());
    scheduleSizeMeasurement();
    const bool editable = isEditable();

    MkInlineImageContentBox::Inputs inputs;
    inputs.kind = MkInlineImageContentKind::glyphBox;
    inputs.host = viewHostGetter();
    const MkColorScheme &scheme = context.colorScheme;
    inputs.fill = mkMediaChipFill(scheme.onSurface);
    const bool video = mediaNode().kind() == MkMediaKind::video;
    inputs.glyph = video ? QStringLiteral("smart_display") : QStringLiteral("headphones");
    inputs.outlinedGlyph = !video;
    // A variant colour of 0 counts as unset and gives way to the plain on-surface colour.
    inputs.glyphColor = isChipActive()
        ? scheme.primary
        : (scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface);
    if (!(editable && isActive()))
        inputs.tooltip = mediaNode().alt();
    // The handlers are stored in the content box, which is shared and may outlive this view. They
    // capture a raw pointer to the view, so they check this token before they use it.
    const std::weak_ptr<bool> alive = m_alive;
    inputs.onPrimaryTap = [this, alive, editable] {
        if (!alive.expired())
            handleTap(editable);
    };
    inputs.onSecondaryTapDown = [this, alive](QPointF position) {
        if (!alive.expired())
            showMenuForSecondaryPress(position);
    };
    m_content->configure(std::move(inputs));

    // The side padding widens the chip but leaves its height at 26, so the text line has to hold
    // no more than that.
    const QSizeF chip(kChipSide + 2 * MkInlineImageContentBox::kSidePadding, kChipSide);
    MkInlineImageNodeRenderState &state = imageRenderState();
    const std::shared_ptr<MkRenderBox> built = buildContentLeaf(state.contentKey(), chip);
    state.contentKey()->setChildren({m_content});
    return built;
}

// The order of the tests matters. A tap that ends a touch context gesture goes to the base class
// first, so it neither moves the caret nor opens the player. In an editable note the first tap
// activates the embed, and a further tap, with the embed active, switches the controls.
void MkInlineMediaNodeView::handleTap(bool isEditable)
{
    if (isActivationTapSuppressed()) {
        handleActivationTap();
        return;
    }
    if (isEditable && !isActive()) {
        activateInlineNode();
        return;
    }
    toggleControls();
}

void MkInlineMediaNodeView::toggleControls()
{
    if (!rootView())
        return;
    // The id changes before either rebuild, since both read it: the chip for its colour in view
    // mode, the root for its overlays.
    rootView()->rootViewModel().toggleOpenMediaControlsNodeId(nodeId());
    if (const std::function<void()> rebuild = requestRebuild())
        rebuild();
    // The document view then rebuilds its overlays, the player controls among them.
    if (const std::function<void()> rebuildRoot = rootView()->requestRebuild())
        rebuildRoot();
}

// The width is unused because there is no resize entry here. Linked media with a save handler
// gives save, divider, embed; without save and move handlers only embed is left.
MkEditorMenuEntries MkInlineMediaNodeView::contextMenuEntries(double) const
{
    MkEditorMenuEntries entries;
    const std::shared_ptr<MkInlineImageNodeViewModel> media = imageViewModel();
    if (!media || !rootView())
        return entries;
    const MkDocumentRootNodeViewModel &root = rootView()->rootViewModel();
    const bool saves = static_cast<bool>(root.saveMediaHandler());
    if (saves)
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("save"), QStringLiteral("Save as...")));
    if (mediaNode().source().startsWith(u"mk:") && root.moveEmbeddedMediaHandler())
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("move"), QStringLiteral("Move as...")));
    if (!media->isInternalAsset()) {
        if (saves)
            entries.append(MkEditorMenuEntry::divider());
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("embed"), QStringLiteral("Change to embedded")));
    }
    return entries;
}

// Only the three values this menu can offer are let through; others, such as the image menu's
// resizing, end without effect. The value is taken by copy, so it stays valid while the coroutine
// is suspended.
QCoro::Task<void> MkInlineMediaNodeView::runMenuChoice(QString value, double layoutWidth)
{
    if (value == u"embed")
        co_await saveAsInternal();
    else if (value == u"save" || value == u"move")
        co_await MkInlineImageNodeView::runMenuChoice(value, layoutWidth);
}
