#pragma once

#include "cloud/workspace/mk_cloud_cached_file.h"
#include "cloud/workspace/mk_cloud_document_reference.h"

#include <QObject>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkDocumentPaneController;

// Opens cached cloud files into panes and remembers which pane tracks which cloud note. Until
// cloud workspaces can be opened no pane is tracked: every lookup answers none.
class MkCloudDocumentOpenController : public QObject
{
    Q_OBJECT

public:
    using PaneCallback = std::function<void(MkDocumentPaneController &pane)>;

    explicit MkCloudDocumentOpenController(QObject *parent = nullptr) : QObject(parent) {}

    // Shows the cached file in the active pane, at the line or block when given; whether it is
    // shown now. Nothing can be opened yet, so the answer is false.
    virtual QCoro::Task<bool> openInActiveTab(MkCloudCachedFile file,
                                              std::optional<int> initialLineNumber = std::nullopt,
                                              std::optional<int> initialBlockIndex = std::nullopt);
    // Opens the file into a pane that `createTarget` makes and hands it to `showNewlyOpened`;
    // a pane that already shows it goes to `showExisting`. Whether the file is shown now; false
    // until cloud files can be opened.
    virtual QCoro::Task<bool> openInNewTarget(MkCloudCachedFile file,
                                              std::function<MkDocumentPaneController &()> createTarget,
                                              PaneCallback showNewlyOpened,
                                              PaneCallback showExisting);

    // The reference a pane is tracked with.
    std::optional<MkCloudDocumentReference>
    referenceForController(const MkDocumentPaneController &pane) const;
    // The reference of a pane still being opened, else its tracked one.
    std::optional<MkCloudDocumentReference>
    resourceReferenceForController(const MkDocumentPaneController &pane) const;
    // Stops tracking the pane.
    void detach(const MkDocumentPaneController &pane);

Q_SIGNALS:
    void changed();
};
