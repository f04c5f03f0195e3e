#pragma once

#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class MkInlineImageNode;

// The commands that the views of inline images and media send. Each does nothing when its node
// has left the note meanwhile (an undo in between), and refreshes the text of the node's block
// after a change so the block's Markdown follows.

// Stores the node's bytes in the note's asset store and points the node at the asset; a node
// whose source already names a stored asset is left alone. Equal bytes share one asset.
class SaveInlineImageAsInternalCommand : public MkRecordedHistoryCommand
{
public:
    SaveInlineImageAsInternalCommand(std::shared_ptr<MkInlineImageNode> node, QByteArray bytes,
                                     QString mimeType)
        : m_node(std::move(node)), m_bytes(std::move(bytes)), m_mimeType(std::move(mimeType))
    {
    }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkInlineImageNode> m_node;
    QByteArray m_bytes;
    QString m_mimeType;
};

// Points an embedded image or medium at an outside file written from its asset, as long as the
// node still shows the embedded source the action was offered for. The asset stays stored.
class MoveInlineEmbeddedMediaCommand : public MkRecordedHistoryCommand
{
public:
    MoveInlineEmbeddedMediaCommand(std::shared_ptr<MkInlineImageNode> node, QString currentSource,
                                   QString newPath)
        : m_node(std::move(node)), m_currentSource(std::move(currentSource)),
          m_newPath(std::move(newPath))
    {
    }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkInlineImageNode> m_node;
    QString m_currentSource;
    QString m_newPath;
};

// Sets an image's display width (none: its natural size) and drops its height, so the image
// keeps its aspect ratio.
class ResizeInlineImageCommand : public MkRecordedHistoryCommand
{
public:
    ResizeInlineImageCommand(std::shared_ptr<MkInlineImageNode> node, std::optional<double> width)
        : m_node(std::move(node)), m_width(width)
    {
    }

    void execute(MkDocumentView &view) const override;

private:
    std::shared_ptr<MkInlineImageNode> m_node;
    std::optional<double> m_width;
};

// Puts the caret at the end of the image's or medium's alternative text in its Markdown, so the
// node shows its source for editing; the view takes keyboard focus first.
class ActivateInlineNodeCommand : public MkViewOnlyCommand
{
public:
    explicit ActivateInlineNodeCommand(std::shared_ptr<MkInlineImageNode> node)
        : m_node(std::move(node))
    {
    }

    void execute(MkDocumentView &view) const override;

private:
    static qsizetype activationOffset(const MkInlineImageNode &node);

    std::shared_ptr<MkInlineImageNode> m_node;
};
