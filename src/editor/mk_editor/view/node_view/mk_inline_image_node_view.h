#pragma once

#include "editor/mk_editor/view/mk_editor_menu_entry.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_loading.h"

#include <QImage>
#include <QObject>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MkEditorViewHost;
class MkInlineImageContentBox;
class MkInlineImageNode;
class MkInlineImageNodeViewModel;

// An inline image in its paragraph's placeholder: a loading or broken placeholder or the
// picture itself, rounded and padded. A tap in an editable note shows the image's Markdown; the
// context menu opens the viewer, resizes the image, saves it, moves an embedded image out to a
// file or embeds an outside one. Every change of the note goes through an editing command.
class MkInlineImageNodeView : public MkNodeView
{
public:
    explicit MkInlineImageNodeView(MkNode::Ptr node);
    ~MkInlineImageNodeView() override;

    MkInlineImageNode &imageNode() const;
    MkInlineImageNodeRenderState &imageRenderState() const
    {
        return static_cast<MkInlineImageNodeRenderState &>(renderState());
    }
    // None when the view model is of another kind (or not set yet).
    std::shared_ptr<MkInlineImageNodeViewModel> imageViewModel() const;
    // The box drawn in the placeholder; none before the first build.
    MkInlineImageContentBox *contentBox() const { return m_content.get(); }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // Stores the laid-out size in the view model; when it changed, lays the paragraph out again.
    void updateInlineSize(const QSizeF &size);
    // Moves the caret into the image's Markdown, so its source shows.
    void activateInlineNode();
    // Asks the paragraph holding the image to lay out again (the view's own rebuild without one).
    std::function<void()> layoutChangeCallback() const;

    // The width the paragraph gives its text: the text box's, or infinity before its layout.
    double layoutWidth() const;
    // The menu's entries at a layout width, in order, trailing dividers dropped.
    virtual MkEditorMenuEntries contextMenuEntries(double layoutWidth) const;
    // Shows the context menu at the point (viewport coordinates) and runs the choice; through the
    // document's context-menu controller when there is one. Always handled.
    bool requestContextMenu(QPointF globalPosition, double layoutWidth);
    // Runs a chosen menu value; completes when its action has.
    virtual QCoro::Task<void> runMenuChoice(QString value, double layoutWidth);
    // The document's own context-menu request at a point of this view (a touch gesture, or the
    // menu event that follows a secondary press): the menu, unless that press showed it already.
    bool showContextMenuForGesture(QPointF globalPosition);
    // A touch context gesture ended: its closing tap must not activate the image.
    void suppressActivationTapAfterContextGesture();
    bool isActivationTapSuppressed() const { return m_suppressActivationTap; }
    // The primary tap of an editable note.
    void handleActivationTap();

    // The layout width minus 4 when it is finite and above 4; else none.
    static std::optional<double> fitWidthFor(double layoutWidth);
    void dispose() override;

protected:
    // Whether the note is editable (false without a root).
    bool isEditable() const;
    MkEditorViewHost *viewHost() const;
    std::function<MkEditorViewHost *()> viewHostGetter() const;
    // Runs the command through the view's executor; false without one.
    bool executeCommand(const MkViewCommand &command) const;
    // Runs after the current frame (no frame is asked for), only while the view lives.
    void afterFrame(std::function<void()> callback);
    void scheduleSizeMeasurement();
    // Shows the menu and runs the choice; nothing when there is no host or no entry.
    virtual void showContextMenu(QPointF globalPosition, double layoutWidth);
    // A secondary press: the menu at once.
    void showMenuForSecondaryPress(QPointF globalPosition);
    // Embeds the outside picture or medium: its bytes become an asset of the note.
    QCoro::Task<void> saveAsInternal();

    std::shared_ptr<MkInlineImageContentBox> m_content;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

private:
    void startDecoding(const MkInlineImageProvider &provider);

    void resizeImage(std::optional<double> width);

    std::unique_ptr<QObject> m_frameContext;
    bool m_suppressActivationTap = false;
    // A secondary press showed the menu in this frame.
    bool m_pressShowedMenu = false;
    bool m_sizeMeasurementScheduled = false;
    // The picture decoded for the provider it was read from.
    std::optional<MkInlineImageProvider> m_decodedProvider;
    std::optional<QImage> m_picture;
    bool m_decoding = false;
};
