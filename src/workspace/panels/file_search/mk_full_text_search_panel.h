#pragma once

#include "search/queries/mk_file_modified_date_range.h"
#include "search/queries/mk_full_text_search_result.h"
#include "workspace/panels/file_search/mk_file_search_empty_state.h"
#include "workspace/panels/file_search/mk_search_date_chip.h"
#include "workspace/panels/file_search/mk_search_panel_header.h"
#include "workspace/helpers/mk_workspace_file_open_menu.h"
#include "workspace/mk_workspace_view_model_subscription.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class EndAlignedScrollText;
class MkPopupMenu;
class MkWorkspaceViewModel;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class TreeNodeTile;

// The body of the panel when there is nothing to list: the search-off icon, the message and,
// when both are given, a button for the action.
class SearchEmptyState final : public FileSearchEmptyState
{
    Q_OBJECT

public:
    SearchEmptyState(const QString &message, const QString &actionLabel,
                     std::function<void()> action, QWidget *parent = nullptr)
        : FileSearchEmptyState(QStringLiteral("search_off"), message, actionLabel,
                               std::move(action), parent)
    {
    }
};

// The full-text tab of the right side panel: the notes of the active workspace searched by their
// content as the user types, optionally within a modified-date range, with the hits as a tree of
// folders, files and matching blocks that open the note at the block. The query in force, the
// filter, the results, the fold flag and the expansion of the tree's nodes live in the view
// model; the panel holds only the typed text and the pending hand-over of it, 200 ms after the
// last keystroke. Its state starts when it is shown and ends when it is hidden, which drops a
// pending hand-over.
class FullTextSearchPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kQueryHandOverMs = 200;
    static constexpr int kHeaderHeight = 32;
    // The first matched run of the block's snippet (or the result's), to mark in the opened
    // note; empty when only the path matched.
    static QString matchedTextOf(const FullTextSearchResult &result,
                                 std::optional<qsizetype> blockIndex);

    struct Inputs
    {
        // Must outlive the panel's use of it.
        MkWorkspaceViewModel *viewModel = nullptr;
    };

    explicit FullTextSearchPanel(QWidget *parent = nullptr);
    ~FullTextSearchPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    QLabel *cloudIcon() const { return m_header->cloudIcon(); }
    EndAlignedScrollText *locationLabel() const { return m_header->location(); }
    QToolButton *foldButton() const { return m_header->foldButton(); }
    QWidget *progress() const { return m_header->progress(); }
    QLabel *scanCountLabel() const { return m_header->scanCount(); }
    QToolButton *refreshButton() const { return m_header->refreshButton(); }
    QToolButton *optionsButton() const { return m_header->optionsButton(); }
    QLineEdit *queryField() const { return m_field; }
    QAction *clearAction() const { return m_clearAction; }
    QWidget *dateChip() const { return m_chip; }
    QLabel *dateChipLabel() const { return m_chipLabel; }
    QToolButton *dateChipDeleteButton() const { return m_chipDelete; }
    // The body's shown part: an empty state, the summary line or the results.
    QWidget *body() const { return m_body; }
    const QList<TreeNodeTile *> &topTiles() const { return m_topTiles; }
    bool isQueryHandOverPending() const { return m_handOver.isActive(); }

    // The query field's change handler: hands the trimmed text over once 200 ms pass without
    // another change.
    void onQueryChanged(const QString &text);
    // Applies the typed query, then asks for a date range; a returned one becomes the filter.
    QCoro::Task<void> showModifiedDateFilterDialog();

    // The options menu's entries ("Modified date…", and while a filter is set "Clear
    // modified-date filter"), and what a chosen value does.
    void populateOptionsMenu(MkPopupMenu &menu) const;
    void runOptionsChoice(const QString &value);

    // The open-in entries for a result; false when there is none, and then no menu shows.
    bool populateFileContextMenu(MkPopupMenu &menu, const FullTextSearchResult &result) const;
    void runFileMenuChoice(MkWorkspaceFileMenuAction action, const FullTextSearchResult &result);
    void showFileContextMenu(const FullTextSearchResult &result, const QPoint &globalPosition);

    // The operations the result tree calls.
    bool isNodeExpanded(const QString &key) const;
    void toggleNode(const QString &key);
    void openFile(const FullTextSearchResult &result);
    void openBlock(const FullTextSearchResult &result, qsizetype blockIndex);
    void openFolder(const FullTextSearchResult &result);
    void openFolderKey(const QString &key);
    // The active local workspace's root joined with the index path's segments; none without a
    // local workspace or for a path that would leave the root.
    std::optional<QString> absolutePath(const QString &path) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void startState();
    void onViewModelChanged();
    void refresh();
    // The same, building the result rows again even when the results are the same.
    void rebuild();
    void refreshHeader();
    void refreshChip();
    void refreshBody(bool force);
    void setBody(QWidget *body);
    void scheduleFocusRequest();
    void clearQuery();
    void openAt(const FullTextSearchResult &result, std::optional<qsizetype> blockIndex);
    void openIndexedDocument(const QString &path, std::optional<qsizetype> blockIndex,
                             const QString &searchText);
    void openFolderPath(const QString &relativePath);
    void closeMobilePanel();
    void showOptionsMenu();

    Inputs m_inputs;
    MkWorkspaceViewModelSubscription m_viewModelSubscription;
    bool m_mounted = false;
    bool m_built = false;
    QTimer m_handOver;
    QString m_pendingQuery;

    SearchPanelHeader *m_header;
    QLineEdit *m_field;
    QAction *m_searchIcon;
    QAction *m_clearAction;
    SearchDateChip *m_chip;
    QLabel *m_chipLabel;
    QToolButton *m_chipDelete;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_body = nullptr;
    QScrollArea *m_results = nullptr;
    QList<TreeNodeTile *> m_topTiles;
    // What the shown rows were built from.
    QList<FullTextSearchResult> m_shownResults;
    bool m_shownFolded = true;
};
