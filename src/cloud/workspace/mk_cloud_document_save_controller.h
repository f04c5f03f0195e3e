#pragma once

#include <QCoroTask>

#include <optional>

class MkDocumentPaneController;
struct MkDocumentSaveAttempt;

// Saves panes that show tracked cloud notes through the cloud runtime. No pane is tracked yet,
// so every save is left to the pane's own local save.
class MkCloudDocumentSaveController
{
public:
    // None when the pane is not a tracked cloud note; else whether the cloud save succeeded.
    QCoro::Task<std::optional<bool>> saveIfTracked(MkDocumentPaneController &pane,
                                                   MkDocumentSaveAttempt attempt);
};
