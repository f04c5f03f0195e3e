#pragma once

#include "foundation/mk_time.h"
#include "search/cards/mk_srs_card_index_store.h"
#include "srs/cards/mk_srs_card.h"
#include "workspace/panels/review/mk_recall_tree.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class AppLocalizations;
class MkCircularProgressIndicator;
class MkWorkspaceViewModel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// One message line of the current-note section, such as "No saved note open.".
class MkCurrentNoteMessage final : public QWidget
{
    Q_OBJECT

public:
    explicit MkCurrentNoteMessage(const QString &message, QWidget *parent = nullptr);
    QString message() const;
};

// The recall tab while no review runs: a toolbar that starts reviews, a notice of duplicate
// card ids, the cards of the open note and the workspace's card files as a tree in an
// "Included" and an "Excluded" section, where every row can be excluded from review or
// restored. Everything shown is derived from the inputs at each build; the panel keeps only the
// tree's fold states, whether the first build folded them, and which card row is hovered.
class MkReviewIdlePanel final : public QWidget
{
    Q_OBJECT

public:
    using AsyncAction = std::function<QCoro::Task<void>()>;
    using AsyncPathsAction = std::function<QCoro::Task<void>(QStringList paths)>;
    using AsyncRecallPathAction = std::function<QCoro::Task<void>(QString path, bool isFolder)>;

    // An empty action disables its control.
    struct Inputs
    {
        // Must outlive the panel; the section flags and the open slots live there.
        MkWorkspaceViewModel *viewModel = nullptr;
        // The workspace's indexed cards; with no workspace, the open note's own cards.
        QList<SrsCard> cards;
        QList<SrsCardFileStat> cardFiles;
        QList<SrsCardIdCollision> cardIdCollisions;
        std::optional<QString> currentNotePath;
        bool isCurrentNoteOutsideWorkspace = false;
        bool hasNoActiveWorkspace = false;
        std::optional<QString> rootDirectory;
        QSet<QString> excludedFilePaths;
        QSet<QString> excludedFolderPaths;
        bool isIndexing = false;
        std::function<void()> onOpenRecallSettings;
        AsyncPathsAction onRecallCurrentNote;
        std::function<void()> onOpenReviewSummary;
        AsyncPathsAction onStartCustomRecall;
        AsyncPathsAction onStartReview;
        AsyncAction onResolveCardIdCollisions;
        std::function<void(int lineIndex)> onOpenCurrentNoteLine;
        AsyncRecallPathAction onExcludeRecallPath;
        AsyncRecallPathAction onRestoreRecallPath;
        // Says which local day it is for the due texts; must outlive the panel.
        const MkClock *clock = &MkClock::system();
    };

    static constexpr int kToolbarButtonSize = 40;
    static constexpr int kTreeRowHeight = 28;
    static constexpr int kTreeIndent = 14;
    static constexpr int kCardRowHeight = 28;
    static constexpr int kNoticeCollisionLimit = 3;

    explicit MkReviewIdlePanel(QWidget *parent = nullptr);
    ~MkReviewIdlePanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // "New", "Due" (in the language of `texts`), a timed due as its local "YYYY-MM-DD HH:MM", a
    // date due as "YYYY-MM-DD".
    static QString dueText(const SrsCard &card, const MkDateTime &now,
                           const AppLocalizations &texts);
    // White space runs as one space, the ends trimmed.
    static QString singleLineFront(const QString &front);

    // The open note's cards by line; none without a current note.
    QList<SrsCard> currentNoteCards() const;
    const RecallCardFiles &cardFileSections() const { return m_model.files; }
    const MkRecallFoldMap &foldMap() const { return m_foldMap; }
    const RecallTreeModel &treeModel() const { return m_model; }
    std::optional<int> hoveredCardIndex() const { return m_hoveredCard; }

    QToolButton *settingsButton() const { return m_settingsButton; }
    MkCircularProgressIndicator *indexingIndicator() const { return m_indexingIndicator; }
    QToolButton *currentNoteButton() const { return m_currentNoteButton; }
    QToolButton *summaryButton() const { return m_summaryButton; }
    QToolButton *customRecallButton() const { return m_customRecallButton; }
    QToolButton *dueRecallButton() const { return m_dueRecallButton; }
    // None while there are no duplicate ids.
    QWidget *notice() const { return m_notice; }
    // The scrolling column of the last build; replaced at every build.
    QWidget *content() const { return m_content; }

    // What the rows do, reachable for tests.
    std::optional<QString> absoluteFilePath(const SrsCardFileStat &file) const;
    void openFile(const SrsCardFileStat &file);
    void showFileContextMenu(const SrsCardFileStat &file, const QPoint &globalPosition);

protected:
    void changeEvent(QEvent *event) override;

private:
    class CardRow;
    class TreeRow;

    void rebuild();
    void rebuildToolbar();
    void rebuildNotice();
    void rebuildContent();
    QWidget *buildNotice();

    QWidget *buildCurrentNoteHeader(int due, int total);
    void buildCurrentNoteSection(QVBoxLayout *column);
    QWidget *buildCurrentNoteCardRow(const SrsCard &card, int index);
    void openCurrentCard(const SrsCard &card);
    void setHoveredCard(std::optional<int> index);
    void toggleCurrentNoteVisibility();

    void buildTreeSections(QVBoxLayout *column);
    QWidget *buildTreeSectionHeader(const QString &title, const RecallCounts &counts,
                                    const QStringList &folderKeys, bool shown,
                                    void (MkReviewIdlePanel::*toggle)());
    void buildNode(QVBoxLayout *column, const RecallNode &node, int depth, bool excluded);
    TreeRow *buildRow(const RecallCompressedNode &compressed, int depth, bool excluded,
                      bool hovered);
    void toggleIncludedVisibility();
    void toggleExcludedVisibility();
    void toggleFoldState(const QString &key);
    void toggleFoldAll(const QStringList &folderKeys, bool shown,
                       void (MkReviewIdlePanel::*toggle)());

    bool showCurrentNote() const;
    bool showIncluded() const;
    bool showExcluded() const;
    bool isCloudWorkspaceActive() const;
    void openParentFolder(const QString &absolutePath);

    Inputs m_inputs;
    RecallTreeModel m_model;
    MkRecallFoldMap m_foldMap;
    std::optional<int> m_hoveredCard;
    QList<SrsCard> m_currentNoteCards;
    QList<QPointer<CardRow>> m_cardRows;

    QToolButton *m_settingsButton;
    MkCircularProgressIndicator *m_indexingIndicator;
    QToolButton *m_currentNoteButton;
    QToolButton *m_summaryButton;
    QToolButton *m_customRecallButton;
    QToolButton *m_dueRecallButton;
    QVBoxLayout *m_layout;
    QWidget *m_noticeGap;
    QWidget *m_notice = nullptr;
    QScrollArea *m_scroll;
    QWidget *m_content = nullptr;
};

// The pointer handling of a file row of the recall tree: a primary click opens the note, a
// secondary one opens the context menu, and the row is drawn hovered while the pointer is over
// it. On a touch screen a two-finger tap opens the menu and the tap that follows is ignored.
class MkRecallFileInteraction final : public QWidget
{
    Q_OBJECT

public:
    // The row shown for a hovered flag; it is built once and told when the flag changes.
    class Row
    {
    public:
        virtual ~Row() = default;
        virtual QWidget *widget() = 0;
        virtual void setHovered(bool hovered) = 0;
    };

    MkRecallFileInteraction(std::function<void()> onOpen,
                            std::function<void(const QPoint &globalPosition)> onContextMenu,
                            std::function<Row *(bool hovered)> builder, QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    bool isTapSuppressed() const { return m_tapSuppressed; }
    Row *row() const { return m_row; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void setHovered(bool hovered);
    void handleTap();
    void releaseTapSuppressionAfterPointerSequence();

    std::function<void()> m_onOpen;
    std::function<void(const QPoint &)> m_onContextMenu;
    Row *m_row = nullptr;
    bool m_hovered = false;
    bool m_tapSuppressed = false;
    Qt::MouseButton m_pressedButton = Qt::NoButton;
};
