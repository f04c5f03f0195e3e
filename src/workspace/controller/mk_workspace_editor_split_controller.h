#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>

class MkDocumentPaneController;
class MkDocumentsController;
enum class MkOpenSourceFileResult;

// Which open documents are tabs of which of the two editor panes, which tab each pane shows,
// which pane is active and how the height is shared between them (the fraction is the primary
// pane's share). The documents themselves belong to the documents controller; after a change
// this controller makes the documents controller's active document follow its active tab, so
// saving, the outline and the status bar work on what the user sees in the active pane.
//
// Invariants: a document is a tab of at most one pane; `activePane` is 1 only while split; the
// primary pane is not left empty while there is any other document. One per workspace page;
// interface thread; `changed()` after every visible change.
class WorkspaceEditorSplitController : public QObject
{
    Q_OBJECT

public:
    static constexpr double kMinimumSplitFraction = 0.15;
    static constexpr double kMaximumSplitFraction = 0.85;

    // Opens a file into the active pane, asking about unsaved changes first.
    using OpenInActivePane = std::function<QCoro::Task<MkOpenSourceFileResult>(QString path)>;
    // Whether the workspace page still lives.
    using MountedTest = std::function<bool()>;

    // The documents controller must outlive this controller.
    WorkspaceEditorSplitController(MkDocumentsController &documentsController,
                                   MountedTest isMounted, OpenInActivePane openInActivePane,
                                   QObject *parent = nullptr);
    ~WorkspaceEditorSplitController() override;

    bool isSplit() const;
    int activePane() const { return m_activePane; }
    double splitFraction() const { return m_splitFraction; }
    bool isResizingSplit() const { return m_isResizingSplit; }
    MkDocumentPaneController *primaryController() const;
    MkDocumentPaneController *secondaryController() const;
    MkDocumentPaneController *activeController() const;
    // The tabs of the secondary pane for 1, else of the primary pane, in display order.
    QList<MkDocumentPaneController *> paneControllers(int index) const;

    void showDocumentInActivePane(MkDocumentPaneController &pane);
    // With `after`, a new tab goes right behind that tab of the pane.
    void showDocumentInPane(MkDocumentPaneController &pane, int index,
                            MkDocumentPaneController *after = nullptr);
    // Pane 1 while the split view is off is ignored.
    void setActivePane(int index);
    void activatePrimaryPane();
    QCoro::Task<void> toggleSplit();
    void selectNextTab();
    void selectPreviousTab();
    // After the documents controller closed `pane`.
    void removeDocumentReference(MkDocumentPaneController &pane);
    // One pane holding the active document; fraction and resizing back to their start.
    void resetToActiveDocument();
    QCoro::Task<void> openFileInSplitView(QString path);
    // Ignored for an extent that is not positive.
    void resizeSplitBy(double delta, double extent);
    void setIsResizingSplit(bool resizing);

    bool isDisposed() const { return m_disposed; }
    // Forgets the tabs; the documents stay the documents controller's. Idempotent.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    // The tabs of one pane in display order and the selected one. Closed panes drop out by
    // themselves, so a reference the caller forgot to remove never dangles.
    class PaneTabs
    {
    public:
        MkDocumentPaneController *activeController() const;
        bool isEmpty() const;
        QList<MkDocumentPaneController *> controllers() const;
        bool contains(const MkDocumentPaneController *pane) const;
        int indexOf(const MkDocumentPaneController *pane) const;
        void activate(MkDocumentPaneController &pane, MkDocumentPaneController *after = nullptr);
        bool remove(const MkDocumentPaneController &pane);
        MkDocumentPaneController *firstControllerExcept(const MkDocumentPaneController *pane) const;
        void addAll(const QList<MkDocumentPaneController *> &panes);
        void select(int index) { m_selectedIndex = index; }
        void clear();

    private:
        void prune() const;

        mutable QList<QPointer<MkDocumentPaneController>> m_tabs;
        mutable int m_selectedIndex = 0;
    };

    PaneTabs &tabsOf(int index) { return index == 1 ? m_secondary : m_primary; }
    void moveControllerToPane(MkDocumentPaneController &pane, int index,
                              MkDocumentPaneController *after = nullptr);
    void repairPaneMembershipAfterRemoval(const MkDocumentPaneController *removed);
    void activatePane(int index);
    void selectRelativeTab(int step);
    void switchToActiveController();
    void notifyListeners();

    MkDocumentsController &m_documentsController;
    MountedTest m_isMounted;
    OpenInActivePane m_openInActivePane;
    PaneTabs m_primary;
    PaneTabs m_secondary;
    int m_activePane = 0;
    double m_splitFraction = 0.5;
    bool m_isResizingSplit = false;
    bool m_disposed = false;
};
