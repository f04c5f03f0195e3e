/*
 * Keeps the panes of the open documents in tab order and the active index in step with them. The
 * vector owns the panes; callers get plain pointers and references that hold only until the pane
 * is released. New panes enter through insertNew, and panes leave through release, which runs the
 * dispose callback, then the pane's own dispose, and leaves the deletion to the event loop. Index
 * and list are brought into agreement before callbacks or the changed signal can look at them.
 */
#include "editor/note_editor/mk_documents_controller.h"

#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_exceptions.h"

MkDocumentsController::MkDocumentsController(
    PaneFactory createController, PaneDisposer disposeController,
    std::unique_ptr<MkDocumentPaneController> firstController, QObject *parent)
    : QObject(parent),
      m_createController(std::move(createController)),
      m_disposeController(std::move(disposeController))
{
    // Refusing a missing first pane makes the list non-empty from the start, which
    // activeController relies on.
    if (!firstController) {
        throw MkArgumentException(QStringLiteral("The documents need a first pane."));
    }
    m_controllers.push_back(std::move(firstController));
}

MkDocumentsController::~MkDocumentsController()
{
    // The members are still alive here, so the dispose callback can run for the remaining panes.
    dispose();
}

QList<MkDocumentPaneController *> MkDocumentsController::controllers() const
{
    QList<MkDocumentPaneController *> list;
    list.reserve(qsizetype(m_controllers.size()));
    for (const auto &controller : m_controllers) {
        list.append(controller.get());
    }
    return list;
}

MkDocumentPaneController &MkDocumentsController::activeController() const
{
    // After dispose the list is empty, and at() then throws std::out_of_range instead of reading
    // past the end.
    return *m_controllers.at(size_t(m_activeIndex));
}

int MkDocumentsController::indexOf(const MkDocumentPaneController &controller) const
{
    for (size_t index = 0; index < m_controllers.size(); ++index) {
        if (m_controllers[index].get() == &controller) {
            return int(index);
        }
    }
    return -1;
}

bool MkDocumentsController::switchToController(MkDocumentPaneController &controller)
{
    const int index = indexOf(controller);
    if (index < 0) {
        return false;
    }
    if (index == m_activeIndex) {
        return true;
    }
    // Must come before the index moves, because activeController() follows m_activeIndex and would
    // name the new pane afterwards.
    activeController().rememberScrollOffset();
    m_activeIndex = index;
    controller.restoreRememberedScrollOffset();
    controller.requestFocus();
    Q_EMIT changed();
    return true;
}

MkDocumentPaneController *MkDocumentsController::controllerForPath(const QString &path,
                                                                   const MkPathRules &rules) const
{
    // Both sides are reduced to an identity under the same rules, so differently spelled paths can
    // still match. Panes without a file are passed over.
    const QString identity = MkLocalDocumentBacking::identityForPath(path, rules);
    for (const auto &controller : m_controllers) {
        const std::optional<QString> &filePath = controller->filePath();
        if (filePath && MkLocalDocumentBacking::identityForPath(*filePath, rules) == identity) {
            return controller.get();
        }
    }
    return nullptr;
}

MkDocumentPaneController *
MkDocumentsController::controllerForIdentity(const QString &identity) const
{
    for (const auto &controller : m_controllers) {
        if (controller->openedDocumentIdentity() == identity) {
            return controller.get();
        }
    }
    return nullptr;
}

MkDocumentPaneController &MkDocumentsController::insertNew(int index)
{
    // The factory runs before the list is touched, so a throw or an empty result leaves panes and
    // active index as they were. The index must lie between 0 and the current number of panes.
    std::unique_ptr<MkDocumentPaneController> created = m_createController();
    if (!created) {
        throw MkStateException(QStringLiteral("The pane factory gave no pane."));
    }
    // Refers to the pane itself, not to the pointer that is moved into the vector, so it stays
    // valid when the vector reallocates.
    MkDocumentPaneController &controller = *created;
    m_controllers.insert(m_controllers.begin() + index, std::move(created));
    m_activeIndex = index;
    Q_EMIT changed();
    return controller;
}

MkDocumentPaneController &MkDocumentsController::openTargetController(bool forceNew)
{
    MkDocumentPaneController &active = activeController();
    // A pane is reused only if it has neither a backing nor unsaved changes, so opening a document
    // here cannot overwrite typed text.
    if (!forceNew && !active.openFileMonitor().backing() && !active.isDirty()) {
        return active;
    }
    return insertNew(int(m_controllers.size()));
}

MkDocumentPaneController &
MkDocumentsController::createControllerAfter(MkDocumentPaneController *controller)
{
    // The offset has to be stored before insertNew makes the new pane the active one.
    activeController().rememberScrollOffset();
    const int index = controller ? indexOf(*controller) : -1;
    return insertNew(index >= 0 ? index + 1 : m_activeIndex + 1);
}

void MkDocumentsController::closeController(MkDocumentPaneController &controller)
{
    const int index = indexOf(controller);
    if (index < 0) {
        return;
    }
    // The last pane is emptied in place and stays in the list, so it does not pass through the
    // dispose callback.
    if (m_controllers.size() == 1) {
        controller.closeSourceFile();
        Q_EMIT changed();
        return;
    }
    // Taken out before the erase, which would otherwise delete the pane on the spot.
    std::unique_ptr<MkDocumentPaneController> removed = std::move(m_controllers[size_t(index)]);
    m_controllers.erase(m_controllers.begin() + index);
    // With three panes and the last active, closing any of them moves the index from 2 to 1: the
    // same pane if an earlier one closed, else the new last one. With pane 1 active, closing 0
    // gives 0 and the same pane, while closing 1 leaves the index on the right-hand neighbour.
    if (m_activeIndex >= int(m_controllers.size())) {
        m_activeIndex = int(m_controllers.size()) - 1;
    } else if (index < m_activeIndex) {
        --m_activeIndex;
    }
    // Released only once list and index agree again, so a dispose callback that queries this
    // object finds a valid active pane.
    release(std::move(removed));
    activeController().restoreRememberedScrollOffset();
    Q_EMIT changed();
}

void MkDocumentsController::release(std::unique_ptr<MkDocumentPaneController> controller)
{
    // The callback comes first, while the pane has not yet been disposed.
    if (m_disposeController) {
        m_disposeController(*controller);
    }
    controller->dispose();
    // Deleted from the event loop: the pane may be closing from inside one of its own signals,
    // and its finished coroutines still unwind through it.
    controller.release()->deleteLater();
}

QList<MkOpenDocumentStatus>
MkDocumentsController::statusDocuments(const MkDocumentPaneController *active,
                                       const LabelFunction &label,
                                       const std::optional<QString> &rootPath) const
{
    QList<MkOpenDocumentStatus> statuses;
    statuses.reserve(qsizetype(m_controllers.size()));
    for (const auto &controller : m_controllers) {
        // The active mark follows the caller's argument, not m_activeIndex, so a null pointer
        // marks no pane. Without a label function the labels are empty.
        statuses.append(MkOpenDocumentStatus{controller.get(),
                                             label ? label(*controller, rootPath) : QString(),
                                             controller.get() == active});
    }
    return statuses;
}

void MkDocumentsController::dispose()
{
    if (m_disposed) {
        return;
    }
    // Set before any callback runs, so a dispose callback that calls back in here returns at once.
    m_disposed = true;
    // Moving the panes to a local list means that callbacks see an empty one and cannot disturb
    // this loop.
    std::vector<std::unique_ptr<MkDocumentPaneController>> controllers = std::move(m_controllers);
    m_controllers.clear();
    for (auto &controller : controllers) {
        release(std::move(controller));
    }
    // Drops every listener of the signal; dispose itself does not emit it.
    disconnect(this, &MkDocumentsController::changed, nullptr, nullptr);
}
