#pragma once

#include "editor/outline/mk_note_outline_item.h"
#include "editor/outline/mk_outline_rule.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class MkWorkspaceViewModel;
class OutlineRulesDialog;
class PanelHeader;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QStackedWidget;
class QToolButton;

// One heading of the outline list: indented by its level, 28 pixels high, the title on one line
// with an ellipsis; under the pointer it turns blue and underlined.
class OutlineRow final : public QStyledItemDelegate
{
public:
    static constexpr int kHeight = 28;
    static constexpr int kIndentPerLevel = 14;
    static constexpr int kBaseIndent = 12;
    static constexpr QRgb kHoverColor = 0xFF2196F3;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Levels outside 1 to 6 are indented as the nearest of them.
    static int indentFor(int level);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The outline of the open note in the left side panel: its headings, indented by level; a click
// scrolls the note to one. A plain-text note also offers its heading rules, edited in a dialog.
class OutlinePanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        QList<NoteOutlineItem> items;
        // Must outlive the panel's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
        // The plain-text outline rules in force, none for a note without them.
        std::optional<QList<MkOutlineRule>> outlineRules;
        // What the note kept from the last rules it was given.
        std::optional<QString> outlineRuleError;
        // Offered only with rules.
        std::function<void(const QList<MkOutlineRule> &rules)> applyRules;
    };

    // The item data roles of a heading's level and node id.
    static constexpr int kLevelRole = Qt::UserRole;
    static constexpr int kNodeIdRole = Qt::UserRole + 1;
    static constexpr int kEmptyIconSize = 28;

    explicit OutlinePanel(QWidget *parent = nullptr);
    ~OutlinePanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    PanelHeader *header() const { return m_header; }
    QListWidget *list() const { return m_list; }
    QLabel *errorLabel() const { return m_error; }
    QWidget *emptyPlaceholder() const { return m_empty; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QToolButton *rulesButton() const { return m_rulesButton; }
    // The open rules dialog, none while it is closed.
    OutlineRulesDialog *rulesDialog() const;

    // Scrolls the note to the heading, then closes the compact layout's panel.
    void activate(const QListWidgetItem &item);
    // Shows the rules dialog; an accepted list goes to the rules callback.
    void openSettingsDialog();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshLook();
    void refreshError();

    Inputs m_inputs;
    PanelHeader *m_header;
    QLabel *m_error;
    QStackedWidget *m_body;
    QListWidget *m_list;
    QWidget *m_empty;
    QLabel *m_emptyIcon;
    QLabel *m_emptyLabel;
    QWidget *m_bottomLine;
    QToolButton *m_rulesButton;
    QPointer<OutlineRulesDialog> m_rulesDialog;
};
