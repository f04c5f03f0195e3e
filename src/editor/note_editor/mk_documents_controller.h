#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "foundation/mk_paths.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MkDocumentPaneController;

// The open documents of a workspace: the panes in tab order, one of them active. Panes come
// from a factory and leave through a dispose callback, so whoever builds panes also tears them
// down. The list is never empty: closing the last tab empties its pane instead of removing it.
// Every change of the list or of the active pane notifies; a switch to the active pane does not.
class MkDocumentsController : public QObject
{
    Q_OBJECT

public:
    using PaneFactory = std::function<std::unique_ptr<MkDocumentPaneController>()>;
    // Called for a pane that leaves the list, before the controller lets it go.
    using PaneDisposer = std::function<void(MkDocumentPaneController &)>;
    using LabelFunction = std::function<QString(const MkDocumentPaneController &pane,
                                                const std::optional<QString> &rootPath)>;

    MkDocumentsController(PaneFactory createController, PaneDisposer disposeController,
                          std::unique_ptr<MkDocumentPaneController> firstController,
                          QObject *parent = nullptr);
    ~MkDocumentsController() override;

    // A copy in tab order, so callers may close panes while they walk it.
    QList<MkDocumentPaneController *> controllers() const;
    MkDocumentPaneController &activeController() const;
    int activeIndex() const { return m_activeIndex; }

    // False for a pane of another controller.
    bool switchToController(MkDocumentPaneController &controller);
    // The first pane whose file is the file at `path`; letter case counts only where the rules
    // say so.
    MkDocumentPaneController *
    controllerForPath(const QString &path, const MkPathRules &rules = MkPathRules::host()) const;
    MkDocumentPaneController *controllerForIdentity(const QString &identity) const;
    // The active pane when it holds no document and is clean, else a new last pane.
    MkDocumentPaneController &openTargetController(bool forceNew = false);
    // A new pane after `controller` (after the active one when none or unknown), made active.
    MkDocumentPaneController &createControllerAfter(MkDocumentPaneController *controller);
    // Closes a tab without asking about unsaved changes (callers confirm first).
    void closeController(MkDocumentPaneController &controller);
    QList<MkOpenDocumentStatus> statusDocuments(const MkDocumentPaneController *active,
                                                const LabelFunction &label,
                                                const std::optional<QString> &rootPath) const;

    bool isDisposed() const { return m_disposed; }
    // Lets every pane go through the dispose callback. Idempotent.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    int indexOf(const MkDocumentPaneController &controller) const;
    void release(std::unique_ptr<MkDocumentPaneController> controller);
    MkDocumentPaneController &insertNew(int index);

    PaneFactory m_createController;
    PaneDisposer m_disposeController;
    std::vector<std::unique_ptr<MkDocumentPaneController>> m_controllers;
    int m_activeIndex = 0;
    bool m_disposed = false;
};
