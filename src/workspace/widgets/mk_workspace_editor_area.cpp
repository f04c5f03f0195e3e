/*
 * Shows one document editor, or two stacked with a divider, from inputs handed in anew on each
 * rebuild. setInputs stores them, asks the split controller whether there is a second document,
 * feeds the upper pane and then the lower one, and last discards editors that nothing uses. The
 * editors live in a map keyed by document controller, so a pane borrows its editor and the map
 * outlasts both tab moves and rebuilds. Separately, an application-wide event filter tells the
 * split controller which pane was pressed.
 */
#include "workspace/widgets/mk_workspace_editor_area.h"

#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "ui/note_editor/mk_document_pane_editor.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_layout_controller.h"
#include "workspace/widgets/mk_horizontal_split_divider.h"
#include "workspace/widgets/mk_workspace_editor_pane.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Layout stretch factors are integers, so the fraction is scaled first: 0.35 gives the weights 350
// and 650.
constexpr double kSplitWeightScale = 1000;

// The second press of a double click arrives in Qt as MouseButtonDblClick in place of
// MouseButtonPress, so it has to be listed as a press of its own.
bool isPress(const QEvent &event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

} // namespace

WorkspaceEditorArea::WorkspaceEditorArea(QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_divider(new MkHorizontalSplitDivider(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_panes[0] = new WorkspaceEditorPane(this);
    // With the vertical policy Ignored the pane's size hint has no say in its height, which leaves
    // the split to the stretch weights.
    m_panes[0]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    m_layout->addWidget(m_panes[0]);
    m_layout->addWidget(m_divider);
    m_divider->hide();
    // Watches presses anywhere in the panes without taking them from the editor or the tabs.
    QApplication::instance()->installEventFilter(this);
}

WorkspaceEditorArea::~WorkspaceEditorArea() = default;

// Any index other than 1 yields the upper pane. Index 1 yields null until the first split has
// created the lower pane, so callers must check it.
WorkspaceEditorPane *WorkspaceEditorArea::pane(int index) const
{
    return index == 1 ? m_panes[1] : m_panes[0];
}

MkDocumentPaneEditor *WorkspaceEditorArea::editorFor(const MkDocumentPaneController *controller) const
{
    return m_editors.value(controller);
}

bool WorkspaceEditorArea::isSplit() const
{
    return m_inputs.splitController != nullptr
        && m_inputs.splitController->secondaryController() != nullptr;
}

void WorkspaceEditorArea::setInputs(Inputs inputs)
{
    // Stored before anything else, because isSplit and dropUnusedEditors read the member and not
    // the argument.
    m_inputs = std::move(inputs);
    WorkspaceEditorSplitController *split = m_inputs.splitController;
    const bool splitView = isSplit();
    const bool compact = isMkCompactWorkspace(*this);

    const auto paneInputs = [&](int index) {
        WorkspaceEditorPane::Inputs given;
        given.controller = split ? (index == 1 ? split->secondaryController()
                                               : split->primaryController())
                                 : nullptr;
        given.documents = index == 1 ? m_inputs.secondaryDocuments : m_inputs.primaryDocuments;
        given.paneIndex = index;
        // A single tab shows no strip; in the split view both panes always show theirs.
        given.showTabStrip = splitView || given.documents.size() >= 2;
        // A copy for this pane, so clearing a callback below leaves m_inputs.actions whole for the
        // other pane and for the next rebuild.
        given.actions = m_inputs.actions;
        if (splitView) {
            given.actions.splitDown = nullptr;
        } else {
            given.actions.moveToOtherPane = nullptr;
        }
        if (index == 0) {
            given.leading = m_inputs.leading;
            given.trailing = m_inputs.trailing;
        }
        given.compact = compact;
        given.editor = ensureEditor(given.controller);
        given.confirmDiscard = m_inputs.confirmDiscard;
        return given;
    };

    // The upper pane goes first. When a tab moves up, this call takes the editor out of the lower
    // pane, which then finds it under another parent and leaves it alone.
    m_panes[0]->setInputs(paneInputs(0));
    if (splitView) {
        if (m_panes[1] == nullptr) {
            m_panes[1] = new WorkspaceEditorPane(this);
            m_panes[1]->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
            m_layout->addWidget(m_panes[1]);
        }
        m_panes[1]->setInputs(paneInputs(1));
        m_panes[1]->show();

        // The weights alone share the height beside the divider.
        const double fraction = split->splitFraction();
        // Layout positions are 0 for the upper pane, 1 for the divider and 2 for the lower pane.
        // Rounding matters: (1 - 0.9) * 1000 comes out just under 100 in floating point, and plain
        // truncation would give 99.
        m_layout->setStretch(0, int(std::lround(fraction * kSplitWeightScale)));
        m_layout->setStretch(2, int(std::lround((1 - fraction) * kSplitWeightScale)));
        m_divider->setInputs({
            .dragging = split->isResizingSplit(),
            .onDragStart = [split] { split->setIsResizingSplit(true); },
            .onDragEnd = [split] { split->setIsResizingSplit(false); },
            .onDragUpdate = [this, split](double delta) { split->resizeSplitBy(delta, height()); },
        });
        m_divider->show();
    } else {
        m_divider->hide();
        // Empty inputs replace the callbacks that hold the split controller's pointer.
        m_divider->setInputs({});
        if (m_panes[1] != nullptr) {
            // Clears the hidden pane's controller as well as its editor. With the old controller
            // left in its inputs, dropUnusedEditors would count that document as still shown.
            WorkspaceEditorPane::Inputs empty;
            empty.paneIndex = 1;
            m_panes[1]->setInputs(std::move(empty));
            m_panes[1]->hide();
        }
        m_layout->setStretch(0, 1);
    }
    // Must come after both panes have their new inputs, since the check reads each pane's current
    // controller.
    dropUnusedEditors();
}

// Returns the kept editor or builds one. A map entry whose editor has been destroyed elsewhere
// reads as null, so a new editor is built and replaces that entry.
MkDocumentPaneEditor *WorkspaceEditorArea::ensureEditor(MkDocumentPaneController *controller)
{
    if (controller == nullptr) {
        return nullptr;
    }
    if (MkDocumentPaneEditor *editor = m_editors.value(controller)) {
        return editor;
    }
    // Owned by the area; the pane that shows it takes it as its child.
    MkDocumentPaneEditor *editor = buildEditor(*controller, this).release();
    editor->hide();
    m_editors.insert(controller, editor);
    return editor;
}

void WorkspaceEditorArea::dropUnusedEditors()
{
    // An editor is kept while its document is a tab of either pane or shown in one.
    const auto isUsed = [this](const MkDocumentPaneController *controller) {
        for (const QList<MkOpenDocumentStatus> *documents :
             {&m_inputs.primaryDocuments, &m_inputs.secondaryDocuments}) {
            for (const MkOpenDocumentStatus &status : *documents) {
                if (status.controller == controller) {
                    return true;
                }
            }
        }
        for (const WorkspaceEditorPane *shown : m_panes) {
            if (shown != nullptr && shown->inputs().controller == controller) {
                return true;
            }
        }
        return false;
    };
    // erase returns the following entry, so the iterator is advanced by hand only for entries that
    // stay. Entries whose editor no longer exists are erased too.
    for (auto entry = m_editors.begin(); entry != m_editors.end();) {
        if (entry.value() && isUsed(entry.key())) {
            ++entry;
            continue;
        }
        if (entry.value()) {
            entry.value()->hide();
            // Deletion waits for the event loop, so an editor whose own event led to this rebuild
            // is not destroyed in the middle of handling it. Hiding it first takes it off the
            // screen at once.
            entry.value()->deleteLater();
        }
        entry = m_editors.erase(entry);
    }
}

// Sees the events of the whole application, hence the cheap tests up front. The result is false on
// each path, so the press goes on to its target. A press on the divider or outside the area
// matches no pane and leaves the active one as it is. A press that propagates to parent widgets
// can come through here more than once, with the same index.
bool WorkspaceEditorArea::eventFilter(QObject *watched, QEvent *event)
{
    if (!isPress(*event) || !watched->isWidgetType() || m_inputs.splitController == nullptr) {
        return false;
    }
    auto *widget = static_cast<QWidget *>(watched);
    for (int index = 0; index < 2; ++index) {
        WorkspaceEditorPane *candidate = m_panes[size_t(index)];
        if (candidate != nullptr && candidate->isVisible()
            && (candidate == widget || candidate->isAncestorOf(widget))) {
            m_inputs.splitController->setActivePane(index);
            break;
        }
    }
    return false;
}
