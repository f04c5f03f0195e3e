#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "workspace/widgets/mk_document_tab_context_action.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DocumentTabButton;
class MkDocumentPaneController;
class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;

// The row of tabs above an editor pane: one tab per open document of the pane's group, a menu
// button that lists them all, a context menu per tab, and optional buttons of the host before and
// after the tabs. It shows what it is given and changes nothing itself: every action is a
// callback of the host. It keeps the active tab scrolled into view.
//
// A persistent view: the host hands it new inputs with setInputs on every rebuild, and the strip
// changes only what differs. Each pane keeps its tab widget for as long as it is listed, so a tab
// that moves keeps its view, and the scroll offset survives rebuilds.
class DocumentTabStrip final : public QWidget
{
    Q_OBJECT

public:
    using PaneCallback = std::function<void(MkDocumentPaneController *)>;

    struct Inputs
    {
        // The tabs in display order, with their labels and the active flag.
        QList<MkOpenDocumentStatus> documents;
        PaneCallback onSelect;
        PaneCallback onClose;
        PaneCallback onCloseOthers;
        std::function<void()> onCloseAll;
        PaneCallback onNewTab;
        // Optional: without them the context menu leaves their entries out.
        PaneCallback onMoveToOtherPane;
        PaneCallback onSplitDown;
        // Optional buttons before the tabs and after the menu button. The strip takes them as
        // its children and deletes one that a later input replaces.
        QPointer<QWidget> leading;
        QPointer<QWidget> trailing;
        // The touch-sized layout of the compact workspace.
        bool compact = false;
    };

    static constexpr int kHeight = 34;
    static constexpr int kCompactHeight = 40;
    static constexpr int kMenuButtonWidth = 32;
    static constexpr int kCompactMenuButtonWidth = 40;
    static constexpr int kMenuIconSize = 18;
    static constexpr int kDocumentMenuMinWidth = 220;
    static constexpr int kDocumentMenuMaxWidth = 420;
    static constexpr int kRevealDurationMs = 160;

    explicit DocumentTabStrip(QWidget *parent = nullptr);
    ~DocumentTabStrip() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The tab of the pane, none when it is not listed.
    DocumentTabButton *tabFor(const MkDocumentPaneController *pane) const;
    // The panes that have a tab, in the order their tabs were made.
    QList<MkDocumentPaneController *> tabKeys() const;
    QScrollArea *tabRow() const { return m_tabRow; }
    QToolButton *documentMenuButton() const { return m_menuButton; }

    // Opens the document menu below its button; choosing an entry selects its pane.
    void showDocumentMenu();
    // Opens the tab's context menu at the global point.
    void showContextMenu(MkDocumentPaneController *pane, const QPoint &globalPosition);

    // The entries the context menu lists with the current inputs.
    QList<DocumentTabContextAction> contextActions() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Tab
    {
        MkDocumentPaneController *pane;
        QPointer<DocumentTabButton> button;
    };

    void syncTabs();
    void placeHostButton(QPointer<QWidget> &slot, QWidget *widget, int index);
    void applyCompact();
    void updateMask();
    MkDocumentPaneController *activePane() const;
    void runContextAction(DocumentTabContextAction action, MkDocumentPaneController *pane) const;

    void scheduleActiveTabReveal();
    void revealActiveTab(quint64 generation);
    // Scrolls the row to `value`, animated unless motion is off, then calls `then` if the
    // reveal is still the newest one.
    void scrollRowTo(int value, quint64 generation, std::function<void()> then);
    bool isRevealCurrent(quint64 generation) const;

    Inputs m_inputs;
    QList<Tab> m_tabs; // in the order the tabs were made
    QHBoxLayout *m_layout;
    QScrollArea *m_tabRow;
    QWidget *m_tabRowContent;
    QHBoxLayout *m_tabRowLayout;
    QToolButton *m_menuButton;
    QPointer<QWidget> m_leading;
    QPointer<QWidget> m_trailing;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    quint64 m_revealGeneration = 0;
    bool m_compactApplied = false;
};
