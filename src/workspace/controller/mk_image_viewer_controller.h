#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_loading.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_handlers.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class MkFloatingWindowControlsScope;
class MkFloatingWindowOverlay;
class MkImageViewerPage;
class QWidget;

// Shows one image of a note enlarged in a floating window above the workspace page. One lives as
// long as the page; every pane's view-image handler opens its images here, and closing the page
// closes the viewer.
class MkImageViewerController final : public QObject
{
    Q_OBJECT

public:
    // The widget whose overlay holds the viewer: the workspace page. None while there is none.
    using ContextFunction = std::function<QWidget *()>;

    static constexpr QSizeF kMinSize{280, 200};
    static constexpr QSizeF kInitialSize{720, 560};

    explicit MkImageViewerController(ContextFunction context, QObject *parent = nullptr);
    ~MkImageViewerController() override;

    // Shows the image; a viewer that is open already keeps its window and shows the new image.
    // The title (an image's alt text) is kept while the viewer is open and shown nowhere.
    void openImage(MkInlineImageProvider image, std::optional<QString> title = std::nullopt);
    // Harmless when the viewer is closed.
    void close();

    bool isOpen() const;
    MkFloatingWindowOverlay *overlayEntry() const;
    MkImageViewerPage *page() const;
    const std::optional<MkInlineImageProvider> &image() const { return m_image; }
    const std::optional<QString> &title() const { return m_title; }

    // The handler that panes call with an inline image's view model: opens its image, titled
    // with its alt text. Does nothing once the controller is gone.
    MkMediaRequestHandler viewImageRequestHandler();

private:
    QWidget *buildPage(std::function<void(const QPointF &)> titleDrag,
                       MkFloatingWindowControlsScope *controls);

    ContextFunction m_context;
    QPointer<MkFloatingWindowOverlay> m_entry;
    QPointer<MkImageViewerPage> m_page;
    std::optional<MkInlineImageProvider> m_image;
    std::optional<QString> m_title;
};
