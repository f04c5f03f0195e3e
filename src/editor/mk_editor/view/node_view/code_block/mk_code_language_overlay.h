#pragma once

#include "editor/mk_editor/view/node_view/code_block/mk_code_block_overlay_row.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class MkLineEditPlacement;

// A code block's language at its top right: a small label in the code font (the word
// "language" in a lighter grey when there is none, nothing at all outside an editable block
// without the caret), which a tap in an editable note turns into a text field over it. Enter
// commits and drops the focus; losing the focus commits again, which then changes nothing.
class CodeLanguageOverlay : public MkRenderBox
{
public:
    static constexpr double kFontSize = 12;
    static constexpr double kHorizontalPadding = 6;
    static constexpr double kVerticalPadding = 2;
    static constexpr MkArgb kLanguageColor = 0xFF888888;
    static constexpr MkArgb kHintColor = 0xFFBBBBBB;

    struct Inputs
    {
        std::optional<QString> language;
        bool caretInside = false;
        bool editable = false;
        std::function<void(const QString &language)> languageChanged;
        MkViewHostGetter host;
        MkArgb background = 0xFFF5F5F5;
    };

    CodeLanguageOverlay();
    ~CodeLanguageOverlay() override;

    void configure(Inputs inputs);

    bool isEditing() const { return m_editing; }
    // Nothing is shown: not editing, no language and the caret elsewhere.
    bool isEmpty() const;
    // The label's text: the language, or the hint.
    QString labelText() const;
    // What a tap on the label does.
    void startEditing();

    void paint(QPainter &painter, QPointF offset) override;
    void handlePointerEvent(const MkPointerEvent &event) override;
    bool claimsPointerDown(QPointF localPosition) const override;
    std::optional<Qt::CursorShape> cursorAt(QPointF localPosition) const override;

protected:
    void performLayout() override;
    bool hitTestSelf(QPointF position) override;

private:
    QFont labelFont() const;
    void commit(const QString &text);
    void onFocusLost(const QString &text);
    void leaveEditing();

    Inputs m_inputs;
    bool m_editing = false;
    bool m_pressed = false;
    std::unique_ptr<MkLineEditPlacement> m_field;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
