#pragma once

#include "theme/mk_theme_data.h"
#include "workspace/mk_workspace_side_panel.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class MkWorkspaceViewModel;
class QHBoxLayout;
class QStackedWidget;
class QToolButton;
class WorkspacePanelActions;

// One tab of a side panel's tab row: its label over an indicator strip; the strip's bar shows
// in the tab-indicator colour while the tab is selected. A compact tab shows its icon instead of
// the label, which becomes its tooltip. A click anywhere on it runs `onTap`.
class TabButton final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIndicatorHeight = 6;
    static constexpr int kBarHeight = 3;
    static constexpr int kMaxBarWidth = 48;

    static constexpr int kIconSize = 18;

    explicit TabButton(QWidget *parent = nullptr);

    void setInputs(QString label, QString icon, bool selected, QFont font,
                   std::function<void()> onTap);
    void setCompact(bool compact);
    const QString &label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    bool isCompact() const { return m_compact; }
    // The label's whole width, in the selected (bold) weight or the plain one.
    int labelWidth(bool bold) const;
    // The indicator bar's rectangle inside the button.
    QRectF barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_label;
    QString m_icon;
    QFont m_plainFont;
    bool m_selected = false;
    bool m_compact = false;
    std::function<void()> m_onTap;
};

// The row at the top of a side panel: the tab buttons, then a small close button. Each tab is
// as wide as its label plus an equal share of what is left; when the labels do not fit whole,
// every tab turns compact, so no label is ever shown cut.
class SidePanelTabRow final : public QWidget
{
    Q_OBJECT

public:
    struct Tab
    {
        QString label;
        // A Material glyph's name, shown while the labels do not fit.
        QString icon;
        bool selected = false;
        std::function<void()> onTap;
    };

    static constexpr int kCloseButtonSize = 28;

    explicit SidePanelTabRow(QWidget *parent = nullptr);

    void setInputs(const QList<Tab> &tabs, const QFont &labelFont, const QString &closeToolTip,
                   std::function<void()> onClose);

    // The tabs shown, in order.
    QList<TabButton *> tabButtons() const;
    QToolButton *closeButton() const { return m_closeButton; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitTabs();

    QHBoxLayout *m_layout;
    QList<TabButton *> m_tabs;
    QToolButton *m_closeButton;
    std::function<void()> m_onClose;
};

// The page theme's text styles with the panel typography scaled by `scale` applied to them, so
// panel text follows the document zoom.
MkTextTheme mkSidePanelTextTheme(const MkThemeData &theme, double scale);

// A side panel's close button: closes the compact layout's sliding panel when one is open, else
// hides the side panel through the panel actions.
void mkCloseSidePanel(MkWorkspaceViewModel &viewModel, WorkspacePanelActions *panelActions,
                      MkWorkspaceSidePanel side);

// What both side-panel hosts share: the side-panel background, the tab row above a stack of
// panels, and a rebuild on every theme change.
class SidePanelHostFrame : public QWidget
{
    Q_OBJECT

public:
    SidePanelTabRow *tabRow() const { return m_tabRow; }
    // The panel of the selected tab.
    QWidget *currentContent() const;

protected:
    explicit SidePanelHostFrame(QWidget *parent);

    QStackedWidget *stack() const { return m_stack; }
    virtual void refresh() = 0;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    SidePanelTabRow *m_tabRow;
    QStackedWidget *m_stack;
};
