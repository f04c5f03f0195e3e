#pragma once

#include "editor/mk_editor/mk_doc_action_id.h"
#include "workspace/widgets/mobile/mk_mobile_action_button.h"
#include "workspace/widgets/mobile/mk_mobile_action_button_row.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class MkDocActionHandle;
class QScrollArea;
class QVBoxLayout;

// One row of the tools panel: one list of buttons.
class MobileToolsPanelRow final : public MobileActionButtonRow
{
    Q_OBJECT

public:
    using MobileActionButtonRow::MobileActionButtonRow;
};

// The formatting and insertion panel that takes the place of the soft keyboard in the compact
// workspace: symbols, inline formatting, blocks and insertions, one horizontally scrolling row
// each. A document action's button is there only when the action resolves, and enabled only
// when its handle is; a successful invocation closes the panel.
//
// A persistent view: the dial hands it new inputs on every rebuild, and each rebuild resolves
// each document action at most once.
class MobileToolsPanel final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using DocActionResolver = std::function<std::shared_ptr<MkDocActionHandle>(MkDocActionId)>;

    struct Inputs
    {
        double height = 0;
        std::function<void(const QString &text)> onInsertSymbol;
        Action onInsertDate;
        Action onInsertTime;
        // Optional: a missing one leaves its button out.
        Action onInsertPhoto;
        Action onInsertImage;
        Action onRecordAudio;
        Action onAddToDaily;
        // The document action of an id at the active editor's caret, or none.
        DocActionResolver resolveDocAction;
        // Closes the panel.
        Action onToggleToolsPanel;
    };

    // What a row is for, in the order the rows stack.
    enum class RowKind
    {
        symbols,
        inlineFormatting,
        blocks,
        insertion,
    };

    static constexpr int kRowHeight = 40;
    static constexpr int kPadding = 12;
    static constexpr int kRowSpacing = 8;
    static constexpr double kBackgroundOpacity = 0.96;

    explicit MobileToolsPanel(QWidget *parent = nullptr);
    ~MobileToolsPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The rows shown, top to bottom.
    QList<RowKind> rowKinds() const;
    // The buttons of a row, none when the row is not shown.
    QList<MobileActionButton *> buttonsOf(RowKind kind) const;
    // The shown button with this tooltip, null when there is none.
    MobileActionButton *buttonWithTooltip(const QString &tooltip) const;
    QScrollArea *column() const { return m_column; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // One rebuild's resolved handles, so that an id is resolved at most once.
    class ResolvedActions;

    void rebuild();
    void addRow(RowKind kind, QList<std::optional<MobileActionButton::Inputs>> buttons);
    // None when the action does not resolve.
    std::optional<MobileActionButton::Inputs> docActionButton(ResolvedActions &resolved,
                                                              MkDocActionId id, const QString &icon,
                                                              const QString &label,
                                                              const QString &tooltip,
                                                              MkMaterialIconStyle iconStyle =
                                                                  MkMaterialIconStyle::filled);
    void closePanel() const;

    Inputs m_inputs;
    QScrollArea *m_column;
    QWidget *m_columnContent;
    QVBoxLayout *m_rowsLayout;
    QList<QPair<RowKind, MobileToolsPanelRow *>> m_rows;
};
