#pragma once

#include "editor/mk_editor/view/mk_table_menu_placement.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QToolButton;

// The menu of a table: a three-dot button just above the table's top-right corner that opens a
// panel of twelve table commands in four rows (insert, delete and copy, move, delete the
// table). Every button closes the panel before its command runs; a press anywhere outside the
// menu closes it too. It lives in the editing widget, over the document's viewport, and
// follows the table's anchor there.
class MkTableMenuWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 150;
    static constexpr int kAnchorLift = 22;
    static constexpr int kMenuButtonSize = 18;
    static constexpr int kPanelGap = 4;
    static constexpr int kIconSize = 24;
    static constexpr int kIconMargin = 5;

    struct Action
    {
        QString text;
        std::function<void(const MkTableMenuRequest &)> run;
    };

    // `viewport` is the widget whose coordinates the anchor is in.
    MkTableMenuWidget(MkTableMenuRequest request, QWidget *viewport, QWidget *parent);
    ~MkTableMenuWidget() override;

    const MkTableMenuRequest &request() const { return m_request; }
    bool isPanelOpen() const { return m_panelOpen; }
    void setPanelOpen(bool open);
    void togglePanel() { setPanelOpen(!m_panelOpen); }
    QToolButton *menuButton() const { return m_menuButton; }
    QWidget *panel() const { return m_panel; }
    // The panel's buttons in order, row by row.
    QList<QToolButton *> panelButtons() const { return m_panelButtons; }
    // The panel's rows as texts, as a test reads them.
    static QList<QList<Action>> actionRows();

    // Moves to the request's anchor; hidden without one or when it lies out of the viewport.
    void updatePlacement();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void buildPanel();
    void runAction(const Action &action);
    void resizeToContent();

    MkTableMenuRequest m_request;
    QPointer<QWidget> m_viewport;
    QToolButton *m_menuButton = nullptr;
    QWidget *m_panel = nullptr;
    QList<QToolButton *> m_panelButtons;
    bool m_panelOpen = false;
    bool m_filtering = false;
};

// What the editing widget hands a table view: the menu stays as long as this lives.
class MkTableMenuWidgetPlacement : public MkTableMenuPlacement
{
public:
    explicit MkTableMenuWidgetPlacement(MkTableMenuWidget *menu) : m_menu(menu) {}
    ~MkTableMenuWidgetPlacement() override;

    MkTableMenuWidget *menu() const { return m_menu; }
    void updatePlacement() override;

private:
    QPointer<MkTableMenuWidget> m_menu;
};
