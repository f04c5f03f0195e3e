#pragma once

#include "search/cards/mk_srs_card_index_store.h"
#include "srs/cards/mk_srs_card.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class MkReviewSessionPanel;
class MkWorkspaceViewModel;
class PanelPlaceholder;
class QToolButton;
class ReviewSessionViewModel;

// The recall panel of the left side panel: the cards of the workspace or of the open note, and
// the ways to start a recall over them; while a review runs, the session panel in its place.
// Only the idle panel's title is shown so far; the host hands it everything the panel works
// with. An action left empty is not offered.
class ReviewPanel final : public QWidget
{
    Q_OBJECT

public:
    using AsyncAction = std::function<QCoro::Task<void>()>;
    using AsyncFilesAction = std::function<QCoro::Task<void>(QStringList files)>;
    using AsyncPathAction = std::function<QCoro::Task<void>(QString path)>;

    struct Inputs
    {
        ReviewSessionViewModel *reviewSession = nullptr;
        // The workspace's cards, or the open note's alone while no workspace is active.
        QList<SrsCard> cards;
        QList<SrsCardIdCollision> duplicatedCardIds;
        std::optional<QString> currentNotePath;
        bool isOutsideWorkspace = false;
        bool hasNoWorkspace = false;
        // Opens a line of the open note.
        std::function<void(int line)> openLine;
        AsyncFilesAction startReview;
        AsyncFilesAction startCustomRecall;
        AsyncAction startCurrentNoteRecall;
        AsyncAction resolveDuplicateIds;
        std::function<void()> openReviewSummary;
        AsyncAction openRecallPreferences;
        AsyncAction exitReviewPage;
        QList<SrsCardFileStat> cardFiles;
        QSet<QString> recallExcludedFilePaths;
        QSet<QString> recallExcludedFolderPaths;
        AsyncPathAction excludePath;
        AsyncPathAction restorePath;
        MkWorkspaceViewModel *viewModel = nullptr;
        std::optional<QString> workspaceRootDirectory;
        bool fullTextIndexing = false;
        std::optional<qint64> fullTextIndexScanCount;
    };

    explicit ReviewPanel(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    PanelPlaceholder *placeholder() const { return m_placeholder; }
    // Shown while the review session is anything but idle; none before the first review.
    MkReviewSessionPanel *sessionPanel() const { return m_sessionPanel; }
    // "Review summary" in the header, shown while the summary can be opened.
    QToolButton *summaryButton() const { return m_summaryButton; }

private:
    void showForSession();

    Inputs m_inputs;
    PanelPlaceholder *m_placeholder;
    QToolButton *m_summaryButton;
    MkReviewSessionPanel *m_sessionPanel = nullptr;
    QMetaObject::Connection m_sessionConnection;
};
