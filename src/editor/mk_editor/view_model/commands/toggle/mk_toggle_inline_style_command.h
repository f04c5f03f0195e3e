#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"

#include <QString>

#include <optional>
#include <utility>

class MkRichTextNode;

// The inline style flag that one of the formatting toggles switches.
enum class MkInlineStyle
{
    bold,
    italic,
    code,
};

// Switches one style flag of the text runs of a rich-text block: over the selection, else over
// the styled run or the word at the caret. Where no rich-text block or no word is found, the
// style's Markdown marker pair is written around the selection or at the caret instead.
class MkToggleInlineStyleCommand : public MkRecordedHistoryCommand
{
public:
    const std::optional<DocumentPosition> &position() const { return m_position; }
    MkInlineStyle style() const { return m_style; }

    void execute(MkDocumentView &view) const override;

protected:
    MkToggleInlineStyleCommand(MkInlineStyle style, std::optional<DocumentPosition> position);

private:
    bool toggleSelection(MkDocumentView &view, const DocumentSelection &selection) const;
    void toggleAtPosition(MkDocumentView &view) const;
    // The content range of the styled runs around the styled child at `index`.
    std::pair<qsizetype, qsizetype> styledStretchAround(const MkRichTextNode &block,
                                                        qsizetype index) const;
    void wrapWithMarker(MkDocumentView &view, const std::optional<DocumentPosition> &position) const;
    // True when at least one child overlaps [start, end) and every overlapping child is a text
    // run with the flag set.
    bool rangeHasStyle(const MkRichTextNode &block, qsizetype start, qsizetype end) const;
    void setStyleForRange(MkDocumentView &view, MkRichTextNode &block, qsizetype start,
                          qsizetype end, bool on) const;
    QString marker() const;

    MkInlineStyle m_style;
    std::optional<DocumentPosition> m_position;
};

class ToggleBoldCommand : public MkToggleInlineStyleCommand
{
public:
    explicit ToggleBoldCommand(std::optional<DocumentPosition> position = std::nullopt)
        : MkToggleInlineStyleCommand(MkInlineStyle::bold, std::move(position))
    {
    }

    // The instance without a position, acting at the caret.
    static const ToggleBoldCommand &shared()
    {
        static const ToggleBoldCommand instance;
        return instance;
    }
};

class ToggleItalicCommand : public MkToggleInlineStyleCommand
{
public:
    explicit ToggleItalicCommand(std::optional<DocumentPosition> position = std::nullopt)
        : MkToggleInlineStyleCommand(MkInlineStyle::italic, std::move(position))
    {
    }

    // The instance without a position, acting at the caret.
    static const ToggleItalicCommand &shared()
    {
        static const ToggleItalicCommand instance;
        return instance;
    }
};

class ToggleInlineCodeCommand : public MkToggleInlineStyleCommand
{
public:
    explicit ToggleInlineCodeCommand(std::optional<DocumentPosition> position = std::nullopt)
        : MkToggleInlineStyleCommand(MkInlineStyle::code, std::move(position))
    {
    }

    // The instance without a position, acting at the caret.
    static const ToggleInlineCodeCommand &shared()
    {
        static const ToggleInlineCodeCommand instance;
        return instance;
    }
};
