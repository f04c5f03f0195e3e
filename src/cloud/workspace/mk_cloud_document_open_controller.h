#pragma once

#include "cloud/workspace/mk_cloud_document_reference.h"

#include <QObject>

#include <optional>

class MkDocumentPaneController;

// Opens cached cloud files into panes and remembers which pane tracks which cloud note. Until
// cloud workspaces can be opened no pane is tracked: every lookup answers none.
class MkCloudDocumentOpenController : public QObject
{
    Q_OBJECT

public:
    explicit MkCloudDocumentOpenController(QObject *parent = nullptr) : QObject(parent) {}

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
