#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "workspace/controller/mk_workspace_surface.h"
#include "workspace/widgets/page/mk_workspace_page_views.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class MkCloudWorkspaceReviewCoordinator;
class MkWorkspaceDocumentSessionController;
class MkWorkspaceSurfaceController;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ReviewCardBackEditorWidget;
class ReviewSessionViewModel;
class WorkspaceEditorArea;
class WorkspaceEditorSplitController;
class WorkspaceFileActions;
class WorkspaceReturnBar;
struct WorkspacePageBindings;

// The centre of the workspace shell: the view of the current surface (start page, editor area,
// review session, review summary or agenda), the return bar above the documents while there is
// a way back, and in the compact layout the back and overflow buttons beside the document tabs
// once there is more than one document.
//
// A persistent view: the page hands it new inputs with setInputs on every rebuild. It keeps the
// editor area and the return bar across rebuilds, and shows the views the page gives it.
class MkWorkspacePageContent final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kStartSurfaceError =
        QStringLiteral("The start surface is rendered by the document page.");
    // The value of the overflow menu's one item.
    static inline const QString kPreferencesValue = QStringLiteral("preferences");
    static constexpr int kCompactButtonSize = 40;
    static constexpr int kMenuItemHeight = 48;
    static constexpr int kMenuIconSize = 18;
    static constexpr int kMenuIconGap = 12;

    struct Inputs
    {
        // Must outlive the content's use of them.
        const WorkspacePageBindings *bindings = nullptr;
        MkWorkspaceSurfaceController *surfaceController = nullptr;
        MkWorkspaceDocumentSessionController *documentSession = nullptr;
        WorkspaceEditorSplitController *splitController = nullptr;
        ReviewSessionViewModel *reviewSession = nullptr;
        const MkCloudWorkspaceReviewCoordinator *cloudReviewCoordinator = nullptr;
        // Switches the start page's chosen workspace; none leaves the entries inert.
        WorkspaceFileActions *fileActions = nullptr;
        // The surface the page shows; the surface controller's selected one when none. The start
        // surface is never shown here.
        std::optional<MkWorkspaceSurface> surface;
        // False until the page has finished its work after the first frame.
        bool pageInitialised = false;
        bool spellCheckEnabled = false;
        bool autoPairEnabled = true;
        QStringList autoPairCharacters = defaultAutoPairCharacters();
        bool autocorrectEnabled = false;
        bool eInkMode = false;
        std::function<void()> onEditorChanged;
        MkReviewScheduleProvider initialSchedule;
        // The page's handle on the review card's answer editor, filled by the review page.
        QPointer<ReviewCardBackEditorWidget> *answerEditorKey = nullptr;
        MkWorkspacePageViews views;
    };

    // "*", "$", "`", "[", "(" and "{".
    static QStringList defaultAutoPairCharacters();

    explicit MkWorkspacePageContent(QWidget *parent = nullptr);
    ~MkWorkspacePageContent() override;

    // Rebuilds with the new inputs. Raises MkStateException on the start surface, which the
    // document page draws itself; the content then keeps what it showed.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // Shown only on the document surface while there is a way back.
    WorkspaceReturnBar *returnBar() const { return m_returnBar; }
    WorkspaceEditorArea *editorArea() const { return m_editorArea; }
    // The view that fills the content below the return bar; null while it is empty.
    QWidget *currentView() const;
    // On the review surface: the session view, or the card's note while it is edited.
    QWidget *reviewLayer() const;
    // Beside the compact document tabs while they are handed to the editor area, whose tab strip
    // owns them; null otherwise.
    QToolButton *backButton() const { return m_backButton; }
    QToolButton *overflowButton() const { return m_overflowButton; }
    QScrollArea *agendaScrollArea() const { return m_agendaScrollArea; }
    // The start page's inputs of the last build.
    MkWorkspaceStartPageInputs startPageInputs() const;

private:
    void buildDocumentSurface(bool isCompact);
    void buildAgenda();
    void buildReviewSummary();
    void buildReviewSession();
    void show(QWidget *view);
    // Makes the buttons when the tab strip dropped the last ones.
    void ensureCompactButtons();
    void refreshCompactButtons();
    void openOverflowMenu();
    QList<MkOpenDocumentStatus> statusDocuments(int paneIndex) const;

    Inputs m_inputs;
    QVBoxLayout *m_layout;
    WorkspaceReturnBar *m_returnBar;
    QWidget *m_body;
    QStackedLayout *m_stack;
    // Stands for the empty centre before the page is initialised.
    QWidget *m_empty;
    WorkspaceEditorArea *m_editorArea;
    // The agenda's list: kept here so its scroll offset outlives the agenda page.
    QScrollArea *m_agendaScrollArea;
    QPointer<QWidget> m_reviewLayers;
    QStackedLayout *m_reviewLayerStack = nullptr;
    QWidget *m_reviewSourceEmpty = nullptr;
    QPointer<QWidget> m_reviewSessionLayer;
    QPointer<QToolButton> m_backButton;
    QPointer<QToolButton> m_overflowButton;
};
