#pragma once

#include "workspace/widgets/page/mk_workspace_page_views.h"

#include <QPointer>
#include <QWidget>

#include <utility>

class AppLocalizations;
class QAbstractButton;
class QVBoxLayout;

// The centre of the workspace while no note is being written. Without an active workspace it
// welcomes the user and lists the known local workspaces, each of which opens its folder, with
// the links to switch or add a workspace. With one it is the day's dashboard: links to today's
// daily note, a new note and search; the cards due for review; the todos of the agenda; and the
// most recent notes to continue with. A persistent view: it is handed new inputs on every
// rebuild of the page and changes nothing itself; a link whose operation is missing is drawn
// disabled.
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
    QAbstractButton *link(const QString &label) const;
    // The ring and count beside "Today" while the index synchronises; null otherwise.
    QWidget *indexingIndicator() const;

    // "1 overdue · 2 upcoming · 5 todos total": the parts with a count, and always the total.
    static QString agendaSummary(const MkWorkspaceStartPageInputs &inputs,
                                 const AppLocalizations &texts);
    // The due and the total texts of the review row.
    static std::pair<QString, QString> reviewSummary(const MkWorkspaceStartPageInputs &inputs,
                                                     const AppLocalizations &texts);

private:
    class Parts;

    void rebuild();
    void buildWorkspaceWelcome();
    void buildWorkspaceOverview();

    MkWorkspaceStartPageInputs m_inputs;
    QPointer<QWidget> m_indexing;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};
