/*
 * Opens, refills and closes one floating window that shows a single image. openImage stores the
 * image first and then creates the overlay or rebuilds the one already there; the overlay gets its
 * content from buildPage, which reads the stored image. close drops that state at once but leaves
 * the window's deletion to the event loop. Window and page are held by QPointer, so both read as
 * null once destroyed elsewhere.
 */
#include "workspace/controller/mk_image_viewer_controller.h"

#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"
#include "logging/mk_app_logger.h"
#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"
#include "workspace/widgets/floating_window/mk_floating_window_overlay.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_page.h"

#include <QWidget>

MkImageViewerController::MkImageViewerController(ContextFunction context, QObject *parent)
    : QObject(parent), m_context(std::move(context))
{
}

MkImageViewerController::~MkImageViewerController()
{
    close();
}

bool MkImageViewerController::isOpen() const
{
    return m_entry != nullptr;
}

MkFloatingWindowOverlay *MkImageViewerController::overlayEntry() const
{
    return m_entry;
}

MkImageViewerPage *MkImageViewerController::page() const
{
    return m_page;
}

void MkImageViewerController::openImage(MkInlineImageProvider image, std::optional<QString> title)
{
    m_image = std::move(image);
    m_title = std::move(title);
    if (m_entry) {
        // The open window keeps its place and size.
        m_entry->rebuild();
        return;
    }
    // The host is looked up only when a new window is needed; an image for an open viewer returns
    // before this.
    QWidget *host = m_context ? m_context() : nullptr;
    if (host == nullptr) {
        MkAppLogger::error(QStringLiteral("The image viewer has no page to open on"),
                           QStringLiteral("image viewer"));
        // With no window to show them, the image and title just stored would describe a viewer
        // that isOpen reports as closed.
        m_image.reset();
        m_title.reset();
        return;
    }
    MkFloatingWindowOverlay::Inputs inputs;
    inputs.builder = [this](MkFloatingWindowOverlay::TitleDragCallback titleDrag,
                            MkFloatingWindowControlsScope *controls) {
        return buildPage(std::move(titleDrag), controls);
    };
    inputs.minSize = kMinSize;
    inputs.initialSize = kInitialSize;
    inputs.showWindowControls = true;
    m_entry = new MkFloatingWindowOverlay(std::move(inputs), host);
    m_entry->show();
    m_entry->raise();
}

QWidget *MkImageViewerController::buildPage(std::function<void(const QPointF &)> titleDrag,
                                            MkFloatingWindowControlsScope *controls)
{
    if (!m_image) {
        return nullptr;
    }
    // m_image is read here, not moved from, so a later rebuild still finds it.
    MkImageViewerPage::Inputs inputs{*m_image, [this] { close(); }, std::move(titleDrag),
                                     controls};
    // A rebuild hands the existing page its new inputs; a new page is made only for a new window
    // or after the old page was destroyed.
    if (m_page) {
        m_page->setInputs(std::move(inputs));
    } else {
        m_page = new MkImageViewerPage(std::move(inputs));
    }
    return m_page;
}

void MkImageViewerController::close()
{
    // The members are cleared before the window is hidden, so a nested call to close finds nothing
    // left to do.
    QPointer<MkFloatingWindowOverlay> entry = m_entry;
    m_entry = nullptr;
    m_page = nullptr;
    m_image.reset();
    m_title.reset();
    if (entry) {
        // The close button that asked for this is still handling its click.
        entry->hide();
        entry->deleteLater();
    }
}

MkMediaRequestHandler MkImageViewerController::viewImageRequestHandler()
{
    QPointer<MkImageViewerController> self(this);
    return [self](MkInlineImageNodeViewModel &viewModel) {
        if (!self) {
            return;
        }
        const std::optional<MkInlineImageProvider> provider = viewModel.imageProvider();
        if (!provider) {
            return;
        }
        const QString &alt = viewModel.node().alt();
        // An empty alt text becomes no title at all, while "Harbour" is passed on as it is.
        self->openImage(*provider, alt.isEmpty() ? std::nullopt : std::optional<QString>(alt));
    };
}
