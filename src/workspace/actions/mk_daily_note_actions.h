#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class MkClock;
class MkCrossProcessLeaseService;
class MkDocumentPaneController;
class MkSafeFileOperations;

// What the daily-note actions are handed by the composition root. An empty callback does nothing
// (an empty cloud callback answers false); the objects must outlive the actions.
struct DailyNoteActionsDependencies
{
    // The active local workspace's root folder, or none.
    std::function<std::optional<QString>()> workspaceRoot;
    // The split view's active pane, or none.
    std::function<MkDocumentPaneController *()> activeController;
    // Every open tab's pane. Asked again after each wait, since tabs close meanwhile.
    std::function<QList<MkDocumentPaneController *>()> openControllers;
    // Shows the open tab of the path, else opens it in the active tab.
    std::function<QCoro::Task<void>(QString path)> openPath;
    // The cloud workspace's own daily note; true when it was opened or added to.
    std::function<QCoro::Task<bool>()> openCloudTodayDailyNote;
    std::function<QCoro::Task<bool>(QString markdown)> appendToCloudTodayDailyNote;
    // Lists the folder panel's folder again.
    std::function<void()> refreshFolderListing;
    // The search index's write queue; not awaited.
    std::function<QCoro::Task<void>(QString path)> upsertIndexedPath;
    std::function<QCoro::Task<void>(QString path, bool recursive)> removeIndexedPath;
    // Shows the document page unless the centre shows it already.
    std::function<void()> ensureDocumentSurface;
    std::function<void(const QString &message)> showMessage;
    // This machine's services when none.
    const MkClock *clock = nullptr;
    const MkSafeFileOperations *safeFiles = nullptr;
    const MkCrossProcessLeaseService *leases = nullptr;
};

// The workspace page's daily notes: opening today's note (created when missing) with the caret at
// its end, adding the active selection or a whole untitled note to it, and combining finished
// days into month notes. Every file another process may write is replaced only after checking it
// still holds what was read. Interface thread; holds no state between calls.
class DailyNoteActions : public QObject
{
    Q_OBJECT

public:
    static inline const QString kChooseFolderFirst = QStringLiteral("Choose a search folder first");
    static inline const QString kCreateFailed = QStringLiteral("Could not create daily note");
    static inline const QString kSelectText = QStringLiteral("Select text to add to daily note");
    static inline const QString kNothingToAdd = QStringLiteral("Nothing to add to daily note");
    static inline const QString kChangedMeanwhile =
        QStringLiteral("Daily note changed before it could be updated");
    static inline const QString kSaveFailed = QStringLiteral("Could not save to daily note");
    static inline const QString kAdded = QStringLiteral("Added to daily note");
    static inline const QString kOpenDailyFolderFirst = QStringLiteral("Open the daily folder first");
    static inline const QString kReadFailed = QStringLiteral("Could not read daily notes");
    static inline const QString kNoCompletedNotes = QStringLiteral("No completed daily notes found");
    static inline const QString kUnsavedNotesLeftOut =
        QStringLiteral("Notes with unsaved changes were not combined: save them and combine again");

    explicit DailyNoteActions(DailyNoteActionsDependencies dependencies = {},
                              QObject *parent = nullptr);

    QCoro::Task<void> openTodayDailyNote();
    QCoro::Task<void> saveActiveContentToTodayDailyNote();
    // Merges every daily note of `folder` but today's into its month note and moves the merged
    // ones into the month's archive folder; `folder` must be the workspace's daily folder.
    QCoro::Task<void> combineDailyNotesIntoMonthlyNotes(QString folder);


private:
    struct ArchiveCounts
    {
        int archived = 0;
        int kept = 0;
    };
    struct MonthOutcome;

    QCoro::Task<std::optional<QString>> ensureTodayDailyNotePath();
    // Opens the note and, when the active pane then shows it, readies it for writing at its end.
    QCoro::Task<void> openForWriting(QString path);
    void prepareActiveControllerForDailyNote();
    // Lists the folder again and indexes the note.
    void noteChanged(const QString &path) const;
    // The month's daily notes as date key and file, in date order.
    QCoro::Task<MonthOutcome> combineMonth(QString dailyFolder, QString monthKey,
                                           QList<std::pair<QString, QString>> dailyNotes);
    QCoro::Task<ArchiveCounts> archiveConsolidatedDailyNotes(QStringList files,
                                                             QString archiveFolder);
    // "daily/2024-05-03 log.md" becomes "daily/2024-05/2024-05-03 log.md" at attempt 0 and
    // "…/2024-05-03 log_2.md" at attempt 1.
    static QString archiveDestinationPath(const QString &archiveFolder, const QString &fileName,
                                          int attempt);

    QString todayDateKey() const;
    MkDocumentPaneController *activeController() const;
    // Whether a tab holds the note at `path` with changes not on disk.
    bool hasUnsavedTab(const QString &path) const;
    void showMessage(const QString &message) const;
    void upsertInBackground(const QString &path) const;
    void moveInIndexInBackground(const QString &from, const QString &to) const;
    const MkSafeFileOperations &safeFiles() const;
    const MkCrossProcessLeaseService &leases() const;

    DailyNoteActionsDependencies m_dependencies;
};
