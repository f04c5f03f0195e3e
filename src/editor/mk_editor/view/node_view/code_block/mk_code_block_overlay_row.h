#pragma once

#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <QString>

#include <functional>
#include <memory>

class MkEditorViewHost;
class CodeLanguageOverlay;

using MkViewHostGetter = std::function<MkEditorViewHost *()>;

// A small glyph button of a code block's overlay: a 14-px glyph in #888888 inside 3 px, over a
// tap area with rounded ink, and a tooltip. Pressing and releasing on it runs the action.
class OverlayIconButton : public MkRenderBox
{
public:
    static constexpr double kIconSize = 14;
    static constexpr double kPadding = 3;
    static constexpr MkArgb kIconColor = 0xFF888888;

    void configure(QString tooltip, QString glyph, std::function<void()> action,
                   MkViewHostGetter host);

    const QString &tooltip() const { return m_tooltip; }
    const QString &glyph() const { return m_glyph; }
    // Runs the action, as a tap does.
    void press() const;

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    void handleHoverEvent(const MkPointerEvent &event) override;
    QString toolTipAt(QPointF localPosition) const override;
    bool claimsPointerDown(QPointF localPosition) const override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;

protected:
    void performLayout() override;
    bool hitTestSelf(QPointF position) override;

private:
    QString m_tooltip;
    QString m_glyph;
    std::function<void()> m_action;
    MkViewHostGetter m_host;
    bool m_hovered = false;
    bool m_pressed = false;
};

// The button that puts the caret into a diagram's or a board's code: a pencil, "Edit source".
class EditCodeButton : public OverlayIconButton
{
public:
    void configure(std::function<void()> action, MkViewHostGetter host);
};

// The controls at a code block's top right, left to right: Draw (a shown board that can be
// drawn on), Edit source (a shown diagram or board of an editable note), the language label.
class CodeBlockOverlayRow : public MkRenderBox
{
public:
    static constexpr double kGap = 4;

    CodeBlockOverlayRow();
    ~CodeBlockOverlayRow() override;

    struct Inputs
    {
        bool editable = false;
        bool caretInside = false;
        bool diagramShown = false;
        bool boardShown = false;
        // The board's controller reports that drawing can start.
        bool boardAvailable = false;
        std::optional<QString> language;
        std::function<void()> enterScratchDrawingMode;
        std::function<void()> focusCodeBody;
        std::function<void(const QString &language)> languageChanged;
        MkViewHostGetter host;
        MkArgb background = 0xFFF5F5F5;
    };

    void configure(const Inputs &inputs);

    // None while not shown.
    OverlayIconButton *drawButton() const;
    EditCodeButton *editButton() const;
    CodeLanguageOverlay &languageOverlay() const { return *m_language; }

    void paint(QPainter &painter, QPointF offset) override;
    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;

private:
    std::shared_ptr<OverlayIconButton> m_draw;
    std::shared_ptr<EditCodeButton> m_edit;
    std::shared_ptr<CodeLanguageOverlay> m_language;
    MkRenderChildList<MkRenderBox> m_children{*this};
};
