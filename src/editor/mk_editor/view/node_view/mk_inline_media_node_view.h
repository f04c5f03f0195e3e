#pragma once

#include "editor/mk_editor/view/node_view/mk_inline_image_node_view.h"

class MkInlineMediaNode;
class MkInlineMediaNodeViewModel;

// An audio or video embed: a 26-px chip in the text line with headphones or a screen. In view
// mode a tap opens or closes the player controls; in edit mode the first tap puts the caret into
// the embed. Its menu saves a copy, moves embedded media out to a file or embeds linked media.
class MkInlineMediaNodeView : public MkInlineImageNodeView
{
public:
    static constexpr double kChipSide = 26;

    using MkInlineImageNodeView::MkInlineImageNodeView;

    MkInlineMediaNode &mediaNode() const;
    std::shared_ptr<MkInlineMediaNodeViewModel> mediaViewModel() const;

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // A tap on the chip, with the editable flag of the build that made it.
    void handleTap(bool isEditable);
    // Opens the controls of this embed, or closes them when they are this embed's.
    void toggleControls();
    // Whether the chip shows in the primary colour.
    bool isChipActive() const;

    MkEditorMenuEntries contextMenuEntries(double layoutWidth) const override;
    QCoro::Task<void> runMenuChoice(QString value, double layoutWidth) override;
};
