#pragma once

#include <QString>

class MkDocumentPaneController;

// One tab as the tab strip shows it: its pane, the label of its tooltip and document menu, and
// whether it is the active one of its group.
struct MkOpenDocumentStatus
{
    MkDocumentPaneController *controller = nullptr;
    QString label;
    bool isActive = false;
};
