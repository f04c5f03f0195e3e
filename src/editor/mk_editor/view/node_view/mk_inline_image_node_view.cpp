/*
 * Shows one image inside a text node and answers taps, secondary presses and menu choices on it.
 * Each build asks the view model for the image's state and size, and starts a decode when a ready
 * image's provider differs from the one last decoded. A finished decode or a changed size asks for
 * a relayout, which leads back into build. Edits leave as commands, and work that resumes later
 * first tests a liveness token that dispose drops.
 */
#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/view/event/mk_document_context_menu_controller.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/inline_image_node_view/mk_inline_image_content_box.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view_model/commands/mk_inline_media_commands.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "logging/mk_app_log_catch.h"
#include "platform/window/mk_frame_scheduler.h"

#include <cmath>
#include <limits>

namespace {

const QString kInlineImageLogArea = QStringLiteral("editor");

// Decodes on the interface thread's loop and hands the picture back while the view lives.
QCoro::Task<void> mkDecodeInlineImageFor(std::weak_ptr<bool> alive,
                                         std::function<void(std::optional<QImage>)> done,
                                         MkInlineImageProvider provider)
{
    // The parameters are taken by value because the coroutine outlives the call that started it.
    // The done callback holds a bare view pointer, so the token is tested after the wait and the
    // picture is discarded if the view has gone.
    std::optional<QImage> picture = co_await mkReadInlineImage(std::move(provider));
    if (!alive.expired())
        done(std::move(picture));
}

// Adds a divider only between groups: none at the start of the menu and none directly after
// another divider.
void mkAppendInlineImageDivider(MkEditorMenuEntries &entries)
{
    if (!entries.isEmpty() && !entries.last().isDivider())
        entries.append(MkEditorMenuEntry::divider());
}

} // namespace

MkInlineImageNodeView::MkInlineImageNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkInlineImageNodeRenderState>()),
      m_content(std::make_shared<MkInlineImageContentBox>())
{ }

MkInlineImageNodeView::~MkInlineImageNodeView() = default;

MkInlineImageNode &MkInlineImageNodeView::imageNode() const
{
    return static_cast<MkInlineImageNode &>(node());
}

std::shared_ptr<MkInlineImageNodeViewModel> MkInlineImageNodeView::imageViewModel() const
{
    return std::dynamic_pointer_cast<MkInlineImageNodeViewModel>(viewModel());
}

bool MkInlineImageNodeView::isEditable() const
{
    return rootView() && rootView()->rootViewModel().editable();
}

MkEditorViewHost *MkInlineImageNodeView::viewHost() const
{
    return rootView() ? rootView()->services().host() : nullptr;
}

// Hands out a getter instead of the host pointer, so the content box finds the current host at
// each use and gets null after disposal.
std::function<MkEditorViewHost *()> MkInlineImageNodeView::viewHostGetter() const
{
    return [this, alive = std::weak_ptr<bool>(m_alive)]() -> MkEditorViewHost * {
        return alive.expired() ? nullptr : viewHost();
    };
}

// Returns false when no executor is set, in which case the command is dropped.
bool MkInlineImageNodeView::executeCommand(const MkViewCommand &command) const
{
    if (!execute())
        return false;
    execute()(command);
    return true;
}

// Finds the width of the nearest enclosing text box, as left by its last layout. Before the image
// is placed in a text box, or before that box has a size, the width is infinite, meaning there is
// no limit yet.
double MkInlineImageNodeView::layoutWidth() const
{
    for (const MkRenderObject *holder = renderState().key()->parent(); holder;
         holder = holder->parent()) {
        if (const auto *text = dynamic_cast<const MkTextNodeBox *>(holder))
            return text->hasSize() ? text->size().width() : std::numeric_limits<double>::infinity();
    }
    return std::numeric_limits<double>::infinity();
}

// Prefers the rebuild of the parent node's view, since a new image size also moves the text around
// it. The image's own rebuild is the fallback. The result can be empty, so callers test it before
// calling.
std::function<void()> MkInlineImageNodeView::layoutChangeCallback() const
{
    const MkNode *parent = node().parent();
    if (parent && rootView()) {
        if (const MkNodeView::Ptr paragraph = rootView()->maybeGetNodeView(parent->id())) {
            if (std::function<void()> request = paragraph->requestRebuild())
                return request;
        }
    }
    return requestRebuild();
}

std::shared_ptr<MkRenderBox> MkInlineImageNodeView::build(const MkNodeBuildContext &context)
{
    const std::shared_ptr<MkInlineImageNodeViewModel> image = imageViewModel();
    if (image)
        image->requestInlineImageDimensions(layoutChangeCallback());
    const bool editable = isEditable();
    // Without a view model the default snapshot is used. The width comes from the previous layout
    // and is infinite on a first build.
    const MkInlineImageFrameSnapshot snapshot =
        image ? image->inlineLayoutSnapshot(layoutWidth()) : MkInlineImageFrameSnapshot{};

    MkInlineImageContentBox::Inputs inputs;
    inputs.host = viewHostGetter();
    const MkColorScheme &scheme = context.colorScheme;
    inputs.fill = scheme.surfaceContainerHighest ? scheme.surfaceContainerHighest : scheme.surface;
    inputs.glyphColor = scheme.onSurfaceVariant ? scheme.onSurfaceVariant : scheme.onSurface;
    switch (snapshot.state) {
    case MkInlineImageFrameState::loading:
        inputs.kind = MkInlineImageContentKind::glyphBox;
        inputs.glyph = QStringLiteral("image");
        break;
    case MkInlineImageFrameState::broken:
        inputs.kind = MkInlineImageContentKind::glyphBox;
        inputs.glyph = QStringLiteral("image_not_supported");
        break;
    case MkInlineImageFrameState::ready: {
        // Set in advance for the picture error case, so a picture that cannot be drawn shows the
        // same glyph as a broken image.
        inputs.glyph = QStringLiteral("image_not_supported");
        const std::optional<MkInlineImageProvider> provider =
            image ? image->imageProvider() : std::nullopt;
        if (!provider) {
            inputs.kind = MkInlineImageContentKind::pictureError;
        } else if (m_decodedProvider == provider) {
            // A failed decode is remembered too: the provider matches but m_picture is empty, so
            // the error is shown and the same provider is not decoded again by each build.
            inputs.kind = m_picture ? MkInlineImageContentKind::picture
                                    : MkInlineImageContentKind::pictureError;
            if (m_picture)
                inputs.picture = *m_picture;
            scheduleSizeMeasurement();
        } else {
            // Nothing is drawn until the decode ends. Its callback asks for a relayout, and the
            // build that follows takes the branch above.
            inputs.kind = MkInlineImageContentKind::empty;
            startDecoding(*provider);
        }
        break;
    }
    }
    // The tooltip appears only in an editable document while the image is not active, with the alt
    // text or, when that is empty, the word "Image".
    if (editable && !isActive()) {
        const QString alt = imageNode().alt();
        inputs.tooltip = alt.isEmpty() ? QStringLiteral("Image") : alt;
    }
    const std::weak_ptr<bool> alive = m_alive;
    if (editable) {
        inputs.onPrimaryTap = [this, alive] {
            if (!alive.expired())
                handleActivationTap();
        };
    }
    // Set for read-only documents as well, unlike the primary tap, because viewing and saving do
    // not need editing rights.
    inputs.onSecondaryTapDown = [this, alive](QPointF position) {
        if (!alive.expired())
            showMenuForSecondaryPress(position);
    };
    m_content->configure(std::move(inputs));

    MkInlineImageNodeRenderState &state = imageRenderState();
    const std::shared_ptr<MkRenderBox> built =
        buildContentLeaf(state.contentKey(), snapshot.occupancySize);
    state.contentKey()->setChildren({m_content});
    return built;
}

void MkInlineImageNodeView::startDecoding(const MkInlineImageProvider &provider)
{
    // Only one decode runs at a time. If the provider changes meanwhile, the running decode stores
    // its result under the old provider, and the relayout it asks for finds the mismatch and
    // starts the next one.
    if (m_decoding)
        return;
    // The flag must be set before the coroutine starts, because a read that finishes without
    // waiting calls done at once and clears it.
    m_decoding = true;
    auto done = [this, provider](std::optional<QImage> picture) {
        m_decoding = false;
        m_decodedProvider = provider;
        m_picture = std::move(picture);
        if (const std::function<void()> relayout = layoutChangeCallback())
            relayout();
    };
    mkDecodeInlineImageFor(m_alive, std::move(done), provider);
}

// Runs the callback after a frame, provided the view still lives. Callers may therefore capture a
// bare this; dispose drops both the context object and the token.
void MkInlineImageNodeView::afterFrame(std::function<void()> callback)
{
    if (!m_frameContext)
        m_frameContext = std::make_unique<QObject>();
    MkFrameScheduler::instance().addPostFrameCallback(
        m_frameContext.get(),
        [alive = std::weak_ptr<bool>(m_alive), callback = std::move(callback)] {
            if (!alive.expired())
                callback();
        });
}

// Several builds before the next frame share one measurement. The size is read after the frame
// because the box has not yet been laid out during build.
void MkInlineImageNodeView::scheduleSizeMeasurement()
{
    if (m_sizeMeasurementScheduled)
        return;
    m_sizeMeasurementScheduled = true;
    afterFrame([this] {
        m_sizeMeasurementScheduled = false;
        const std::shared_ptr<MkNodeBox> &padded = imageRenderState().contentKey();
        if (padded->hasSize())
            updateInlineSize(padded->size());
    });
}

void MkInlineImageNodeView::updateInlineSize(const QSizeF &size)
{
    const std::shared_ptr<MkInlineImageNodeViewModel> image = imageViewModel();
    // A false answer ends the cycle here. Each build of a decoded image schedules another
    // measurement, so asking for a relayout without this test would repeat forever.
    if (!image || !image->updateInlineSize(size))
        return;
    if (const std::function<void()> relayout = layoutChangeCallback())
        relayout();
}

void MkInlineImageNodeView::activateInlineNode()
{
    executeCommand(
        ActivateInlineNodeCommand(std::static_pointer_cast<MkInlineImageNode>(nodePtr())));
}

void MkInlineImageNodeView::handleActivationTap()
{
    // The flag swallows a single tap, the one that belongs to a context menu gesture, so opening
    // the menu does not also activate the image.
    if (m_suppressActivationTap) {
        m_suppressActivationTap = false;
        return;
    }
    activateInlineNode();
}

void MkInlineImageNodeView::showMenuForSecondaryPress(QPointF globalPosition)
{
    // Marks the press as served until the next frame, so that showContextMenuForGesture does not
    // open a second menu for the same press.
    m_pressShowedMenu = true;
    afterFrame([this] { m_pressShowedMenu = false; });
    requestContextMenu(globalPosition, layoutWidth());
}

bool MkInlineImageNodeView::showContextMenuForGesture(QPointF globalPosition)
{
    if (m_pressShowedMenu) {
        m_pressShowedMenu = false;
        return true;
    }
    // Must come before the menu request, as the menu may run its own event loop and a tap could
    // arrive while it is open.
    suppressActivationTapAfterContextGesture();
    return requestContextMenu(globalPosition, layoutWidth());
}

void MkInlineImageNodeView::suppressActivationTapAfterContextGesture()
{
    m_suppressActivationTap = true;
    afterFrame([this] { m_suppressActivationTap = false; });
}

// Leaves 4 units of the layout width free: 304 gives 300. A width of 4 or less, or an infinite one
// from a text box not yet laid out, gives no value.
std::optional<double> MkInlineImageNodeView::fitWidthFor(double layoutWidth)
{
    if (!std::isfinite(layoutWidth) || layoutWidth <= 4)
        return std::nullopt;
    return layoutWidth - 4;
}

// Lists only the actions whose handlers or rights are present. The ids are the contract with
// runMenuChoice, which compares them literally and reads the factor out of "scale:0.9".
MkEditorMenuEntries MkInlineImageNodeView::contextMenuEntries(double) const
{
    MkEditorMenuEntries entries;
    const std::shared_ptr<MkInlineImageNodeViewModel> image = imageViewModel();
    if (!image || !rootView())
        return entries;
    const MkDocumentRootNodeViewModel &root = rootView()->rootViewModel();
    if (root.viewImageHandler() && image->imageProvider()) {
        entries.append(MkEditorMenuEntry::item(QStringLiteral("open-viewer"),
                                               QStringLiteral("Open in viewer")));
        entries.append(MkEditorMenuEntry::divider());
    }
    if (root.editable()) {
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("clear-size"), QStringLiteral("Original size")));
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("scale:0.9"), QStringLiteral("-10%")));
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("scale:0.7"), QStringLiteral("-30%")));
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("scale:1.1"), QStringLiteral("+10%")));
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("scale:1.3"), QStringLiteral("+30%")));
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("fit-width"), QStringLiteral("Fit width")));
    }
    if (root.saveMediaHandler()) {
        mkAppendInlineImageDivider(entries);
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("save"), QStringLiteral("Save as...")));
    }
    const bool internal = image->isInternalAsset();
    if (internal && root.moveEmbeddedMediaHandler())
        entries.append(
            MkEditorMenuEntry::item(QStringLiteral("move"), QStringLiteral("Move as...")));
    if (!internal) {
        mkAppendInlineImageDivider(entries);
        entries.append(MkEditorMenuEntry::item(QStringLiteral("save-internal"),
                                               QStringLiteral("Change to embedded")));
    }
    // Removes a divider left without a group below it, for example after "Open in viewer" when
    // nothing else applies.
    while (!entries.isEmpty() && entries.last().isDivider())
        entries.removeLast();
    return entries;
}

// The answer is true even if no menu appears, as happens without a host or without entries.
bool MkInlineImageNodeView::requestContextMenu(QPointF globalPosition, double layoutWidth)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto open = [this, alive, globalPosition, layoutWidth] {
        if (!alive.expired())
            showContextMenu(globalPosition, layoutWidth);
    };
    if (const std::shared_ptr<MkDocumentContextMenuController> &controller =
            contextMenuController())
        controller->showDirect(open);
    else
        open();
    return true;
}

void MkInlineImageNodeView::showContextMenu(QPointF globalPosition, double layoutWidth)
{
    MkEditorViewHost *host = viewHost();
    if (!host)
        return;
    const MkEditorMenuEntries entries = contextMenuEntries(layoutWidth);
    if (entries.isEmpty())
        return;
    const std::weak_ptr<bool> alive = m_alive;
    const std::optional<QString> chosen = host->showMenu(entries, globalPosition);
    // The menu's wait ran the event loop: the view may be gone.
    if (chosen && !alive.expired())
        runMenuChoice(*chosen, layoutWidth);
}

// The id is taken by value because the caller does not wait for the task, and its own string is
// gone by the time a suspended export resumes.
QCoro::Task<void> MkInlineImageNodeView::runMenuChoice(QString value, double layoutWidth)
{
    const std::shared_ptr<MkInlineImageNodeViewModel> image = imageViewModel();
    if (!image || !rootView())
        co_return;
    const MkDocumentRootNodeViewModel &root = rootView()->rootViewModel();
    try {
        if (value == u"open-viewer") {
            if (root.viewImageHandler() && image->imageProvider())
                root.viewImageHandler()(*image);
        } else if (value == u"save") {
            if (root.saveMediaHandler())
                root.saveMediaHandler()(*image);
        } else if (value == u"move") {
            // The handler notes the source before its dialog and moves only that one.
            if (root.moveEmbeddedMediaHandler() && image->isInternalAsset())
                root.moveEmbeddedMediaHandler()(*image);
        } else if (value == u"save-internal") {
            co_await saveAsInternal();
        } else if (value == u"clear-size") {
            resizeImage(std::nullopt);
        } else if (value == u"fit-width") {
            if (const std::optional<double> width = fitWidthFor(layoutWidth))
                resizeImage(width);
        } else if (value.startsWith(u"scale:")) {
            bool parsed = false;
            // The number follows the six characters of "scale:". With a content width of 200,
            // "scale:0.9" asks for 180. Scaling starts from the width currently shown, so repeated
            // choices multiply: the next one gives 162.
            const double factor = value.mid(6).toDouble(&parsed);
            const double contentWidth =
                image->inlineLayoutSnapshot(layoutWidth).contentSize.width();
            if (parsed && std::isfinite(factor) && factor > 0 && contentWidth > 0)
                resizeImage(contentWidth * factor);
        }
    } catch (...) {
        // Nobody awaits this task, so an exception from a handler or from the export is logged
        // here or it would go unnoticed.
        mkLogCurrentException(kInlineImageLogArea, QStringLiteral("An image menu action failed"));
    }
}

QCoro::Task<void> MkInlineImageNodeView::saveAsInternal()
{
    const std::shared_ptr<MkInlineImageNodeViewModel> image = imageViewModel();
    if (!image || image->isInternalAsset())
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    // The node is taken before the wait, since members must not be touched afterwards until the
    // token has been tested. Missing or empty bytes leave the document unchanged.
    const auto node = std::static_pointer_cast<MkInlineImageNode>(nodePtr());
    const std::optional<QByteArray> bytes = co_await image->loadImageBytesForExport();
    if (alive.expired() || !bytes || bytes->isEmpty())
        co_return;
    executeCommand(SaveInlineImageAsInternalCommand(node, *bytes, image->suggestedMimeType()));
}

// An empty width is what "Original size" sends, to clear the size set earlier.
void MkInlineImageNodeView::resizeImage(std::optional<double> width)
{
    executeCommand(
        ResizeInlineImageCommand(std::static_pointer_cast<MkInlineImageNode>(nodePtr()), width));
}

void MkInlineImageNodeView::dispose()
{
    // Dropping the token first makes every pending decode, frame callback and menu reply see the
    // view as gone, even while the object itself still exists.
    m_alive.reset();
    m_frameContext.reset();
    MkNodeView::dispose();
}
