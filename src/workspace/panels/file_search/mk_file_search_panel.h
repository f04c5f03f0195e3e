#pragma once

#include "search/queries/mk_file_modified_date_range.h"
#include "workspace/mk_workspace_view_model_subscription.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

class EndAlignedScrollText;
class FileSearchResultTree;
class MkPopupMenu;
class MkWorkspaceViewModel;
class QAction;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class SearchDateChip;
class SearchPanelHeader;

// The search tab of the right side panel: the files and folders of the active workspace found by
// name as the user types, optionally within a modified-date range, shown as a compacted folder
// tree. The query, the filter, the results and the tree's selection and expansion live in the
// view model; the panel holds only its widgets.
class FileSearchPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 32;

    struct Inputs
    {
        // Must outlive the panel's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
    };

    explicit FileSearchPanel(QWidget *parent = nullptr);
    ~FileSearchPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    SearchPanelHeader *header() const { return m_header; }
    QLabel *cloudIcon() const;
    EndAlignedScrollText *locationLabel() const;
    QToolButton *foldButton() const;
    QWidget *progress() const;
    QLabel *scanCountLabel() const;
    QToolButton *refreshButton() const;
    QToolButton *optionsButton() const;
    QLineEdit *queryField() const { return m_field; }
    QAction *clearAction() const { return m_clearAction; }
    SearchDateChip *dateChip() const { return m_chip; }
    // The body's shown part: an empty state, the count of indexed files or the results.
    QWidget *body() const { return m_body; }
    // Null until there were results to show.
    FileSearchResultTree *resultTree() const { return m_tree; }

    // Asks for a date range; a returned one becomes the filter.
    QCoro::Task<void> showModifiedDateFilterDialog();
    // The options menu's entries ("Modified date…", and while a range is set "Clear
    // modified-date filter"), and what a chosen value does.
    void populateOptionsMenu(MkPopupMenu &menu) const;
    void runOptionsChoice(const QString &value);
    // Moves the focus into the results, when there are any.
    void focusResults();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startState();
    void onViewModelChanged();
    void refresh();
    void refreshHeader();
    void refreshChip();
    void refreshBody();
    void setBody(QWidget *body);
    void syncFieldText();
    void scheduleFocusRequest();
    void clearQuery();
    void showOptionsMenu();

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    bool m_mounted = false;

    SearchPanelHeader *m_header;
    QLineEdit *m_field;
    QAction *m_searchIcon;
    QAction *m_clearAction;
    SearchDateChip *m_chip;
    QWidget *m_chipRow;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    FileSearchResultTree *m_tree = nullptr;
};
