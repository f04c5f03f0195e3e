#pragma once

#include "editor/outline/mk_note_outline_item.h"
#include "editor/outline/mk_outline_rule.h"
#include "search/mk_srs_card_index_store.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkDocumentPaneController;
class MkWorkspaceDocumentScopeController;
class MkWorkspaceViewModel;
class OpenedNoteActions;
class OutlinePanel;
class QStackedWidget;
class ReviewPanel;
class ReviewSessionViewModel;
class ReviewWorkspaceActions;
class SidePanelTabRow;
class TodoPanel;
class WorkspaceDocumentActions;
class WorkspacePanelActions;
class WorkspaceSettingsController;

// The host of the left side panel: a row of tabs (outline, recall, todo, as far as they are
// available) with a close button, and below it the selected tab's panel with the inputs the host
// derives from the view model, the active pane and the build's snapshot. Panel text follows the
// document zoom.
//
// A persistent view: the page hands it new inputs with setInputs on every build; it also follows
// the view model's notifications. The three panels are kept across rebuilds.
class MkLeftPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // What the page gives every view; each must outlive the host's use of it, and an
        // action left empty is not offered.
        MkWorkspaceViewModel *viewModel = nullptr;
        OpenedNoteActions *openedNoteActions = nullptr;
        WorkspacePanelActions *panelActions = nullptr;
        WorkspaceDocumentActions *documentActions = nullptr;
        ReviewWorkspaceActions *reviewActions = nullptr;
        MkWorkspaceDocumentScopeController *documentScopeController = nullptr;
        WorkspaceSettingsController *settingsController = nullptr;
        std::function<void()> showAgendaPage;
        // The search index's cards, their duplicated ids.
        std::function<QList<SrsCard>()> loadAllSrsCards;
        std::function<QList<SrsCardIdCollision>()> loadSrsCardIdCollisions;

        // The build's snapshot for the left panel.
        QList<NoteOutlineItem> outlineItems;
        std::optional<QList<MkOutlineRule>> outlineRules;
        std::optional<QString> outlineRuleError;
        double documentZoomScale = 1.0;
        ReviewSessionViewModel *reviewSession = nullptr;
        QList<SrsCardFileStat> cardFiles;
        QSet<QString> recallExcludedFilePaths;
        QSet<QString> recallExcludedFolderPaths;
        std::optional<QString> workspaceRootDirectory;
    };

    explicit MkLeftPanel(QWidget *parent = nullptr);
    ~MkLeftPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    SidePanelTabRow *tabRow() const { return m_tabRow; }
    OutlinePanel *outlinePanel() const { return m_outline; }
    ReviewPanel *reviewPanel() const { return m_review; }
    TodoPanel *todoPanel() const { return m_todo; }
    // The panel of the selected tab.
    QWidget *currentContent() const;

    // The close button: closes the compact layout's sliding panel when one is open, else hides
    // the panel.
    void close();
    // The recall over the open note while no workspace is active: saves it first, and does
    // nothing for a note without a file or when the save fails.
    QCoro::Task<void> startStandaloneCurrentMnemark();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct NoteContext;

    void refresh();
    NoteContext noteContext() const;
    void refreshOutline();
    void refreshReview(const NoteContext &context);
    void refreshTodo(const NoteContext &context);

    Inputs m_inputs;
    QPointer<MkWorkspaceViewModel> m_listenedViewModel;
    QMetaObject::Connection m_viewModelConnection;
    // The active pane when the content was last built.
    QPointer<MkDocumentPaneController> m_capturedPane;
    SidePanelTabRow *m_tabRow;
    QStackedWidget *m_stack;
    OutlinePanel *m_outline;
    ReviewPanel *m_review;
    TodoPanel *m_todo;
    bool m_refreshing = false;
};
