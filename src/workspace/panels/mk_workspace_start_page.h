#pragma once

#include "workspace/widgets/page/mk_workspace_page_views.h"

#include <QWidget>

class QPushButton;
class QVBoxLayout;

// The centre of the workspace while no note is being written. Without an active workspace it
// welcomes the user and lists the known local workspaces, each of which opens its folder, with
// the links to switch or add a workspace; with one it shows the day's links (today's daily
// note, a new note, search) and the most recent notes to continue with. A persistent view: it
// is handed new inputs on every rebuild of the page and changes nothing itself; a link whose
// operation is missing is drawn disabled.
class MkWorkspaceStartPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaximumContentWidth = 640;
    static constexpr int kRecentDocumentLimit = 5;

    explicit MkWorkspaceStartPage(QWidget *parent = nullptr);

    void setInputs(MkWorkspaceStartPageInputs inputs);
    const MkWorkspaceStartPageInputs &inputs() const { return m_inputs; }

    // The link with that label, for the views around the page and tests; null when not shown.
    QPushButton *link(const QString &label) const;

private:
    void rebuild();
    void buildWelcome();
    void buildOverview();
    void buildRecentDocuments();
    QPushButton *addLink(const QString &label, std::function<void()> operation);
    void addText(const QString &text, int pixelSize, bool muted, bool bold = false);

    MkWorkspaceStartPageInputs m_inputs;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};
