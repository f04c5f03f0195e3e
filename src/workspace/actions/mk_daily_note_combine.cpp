// Combining finished daily notes into month notes.

#include "workspace/actions/mk_daily_note_actions.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_merge.h"
#include "editor/mk_editor/document/daily_notes/mk_daily_note_names.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_paths.h"
#include "workspace/actions/mk_daily_note_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPointer>

#include <algorithm>

// What became of one month's notes; the run adds these up into its closing message. A daily note
// left out for unsaved edits counts in both failed and unsaved, so the two overlap. The archive
// counts cover just the files handed to archiving, so a note that was left out of the merge is not
// among the kept ones.
struct DailyNoteActions::MonthOutcome
{
    int added = 0;
    int skipped = 0;
    int failed = 0;
    ArchiveCounts archive;
    bool written = false;
    // Notes left out because a tab holds changes of them that are not on disk.
    int unsaved = 0;
};

namespace {

// False for a missing pane and for a pane without a file, so callers can pass the active
// controller unchecked. The host's path rules decide equality, not a plain string comparison.
bool paneShows(const MkDocumentPaneController *pane, const QString &path)
{
    return pane != nullptr && pane->filePath() && MkPathRules::host().equals(*pane->filePath(), path);
}

// The folder's files (links not followed) by month key, as date key and path, in date order.
QMap<QString, QList<std::pair<QString, QString>>> listCandidates(const QString &folder,
                                                                 const QString &today)
{
    // A folder that cannot be listed would give an empty entry list, which the caller reports as
    // having no completed notes. Throwing keeps the two cases apart.
    const QDir directory(folder);
    if (!directory.exists() || !directory.isReadable()) {
        throw MkFileSystemException(QStringLiteral("Could not list folder"), folder);
    }
    // A QMap iterates in key order, so the caller works through the months by ascending month key.
    QMap<QString, QList<std::pair<QString, QString>>> candidates;
    const QFileInfoList entries = directory.entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // isFile() answers for the target of a link, so a link to a file would pass it; links need
        // the test of their own.
        if (entry.isSymLink() || !entry.isFile()) {
            continue;
        }
        const std::optional<MkDailyNoteFileDate> date = mkParseDailyNoteFileName(entry.fileName());
        // Today's note is still being written; notes dated later are finished as far as we know.
        if (!date || date->date == today) {
            continue;
        }
        candidates[date->monthKey].append({date->date, entry.filePath()});
    }
    for (auto &month : candidates) {
        // Pairs compare by date key first and by path second, which fixes the order in which the
        // merge receives its sources.
        std::sort(month.begin(), month.end());
    }
    return candidates;
}

// Moves the note to the destination when nothing is there and the note still is; false otherwise.
bool moveNoteIfFree(const QString &note, const QString &destination)
{
    // False covers two cases, a taken destination and a vanished note. The caller tells them apart
    // by looking for the note again before it tries another name.
    if (mkDailyNoteEntryExists(destination) || !QFileInfo::exists(note)) {
        return false;
    }
    // QFile::rename does not overwrite an existing file, so a destination that appears after the
    // check above ends in the exception and not in a lost file.
    if (!QFile::rename(note, destination)) {
        throw MkFileSystemException(QStringLiteral("Could not move daily note"), note);
    }
    return true;
}

} // namespace

// Gives the name to try for each attempt. For "a.md", attempt 0 keeps "a.md", attempt 1 gives
// "a_2.md" and attempt 2 gives "a_3.md". For ".notes" the last dot is at index 0, so the whole
// name is the stem and attempt 1 gives ".notes_2".
QString DailyNoteActions::archiveDestinationPath(const QString &archiveFolder,
                                                 const QString &fileName, int attempt)
{
    const MkPathRules &rules = MkPathRules::host();
    if (attempt == 0) {
        return rules.join(archiveFolder, fileName);
    }
    // A dot after the first character starts the extension: ".notes" has none.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    return rules.join(archiveFolder,
                      stem + u'_' + QString::number(attempt + 1) + extension);
}

// Checks that the folder is the workspace's daily folder, groups its finished notes by month and
// awaits combineMonth for one month after the other. A month that fails is counted and does not
// stop the later ones. The folder listing is refreshed once at the end, and the totals go into one
// message.
QCoro::Task<void> DailyNoteActions::combineDailyNotesIntoMonthlyNotes(QString folder)
{
    // The object can be destroyed while a month is awaited. This pointer then turns null, and the
    // coroutine leaves before it touches a member again.
    const QPointer<DailyNoteActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    const std::optional<QString> root =
        m_dependencies.workspaceRoot ? m_dependencies.workspaceRoot() : std::nullopt;
    const QString dailyFolder =
        root ? rules.normalize(rules.join(*root, kMkDailyNoteFolderName)) : QString();
    // Both sides are normalized before they are compared, so another spelling of the same path is
    // accepted. Without a workspace root there is no daily folder to compare with, and the run
    // ends here.
    if (!root || root->isEmpty() || !rules.equals(rules.normalize(folder), dailyFolder)) {
        showMessage(kOpenDailyFolderFirst);
        co_return;
    }

    QMap<QString, QList<std::pair<QString, QString>>> candidates;
    try {
        candidates = listCandidates(dailyFolder, todayDateKey());
    } catch (const MkFileSystemException &) {
        showMessage(kReadFailed);
        co_return;
    }
    if (candidates.isEmpty()) {
        showMessage(kNoCompletedNotes);
        co_return;
    }

    MonthOutcome total;
    for (auto month = candidates.cbegin(); month != candidates.cend(); ++month) {
        const MonthOutcome outcome = co_await combineMonth(dailyFolder, month.key(), month.value());
        if (!self) {
            co_return;
        }
        total.added += outcome.added;
        total.skipped += outcome.skipped;
        total.failed += outcome.failed;
        total.archive.archived += outcome.archive.archived;
        total.archive.kept += outcome.archive.kept;
        total.written = total.written || outcome.written;
        total.unsaved += outcome.unsaved;
    }
    // Archiving alone also changes the folder: when every note was already in its month note,
    // nothing is written but files still move.
    if ((total.written || total.archive.archived > 0) && m_dependencies.refreshFolderListing) {
        m_dependencies.refreshFolderListing();
    }
    showMessage(QStringLiteral("Combined daily notes: ") + QString::number(total.added)
                + QStringLiteral(" added, ") + QString::number(total.skipped)
                + QStringLiteral(" skipped, ") + QString::number(total.failed)
                + QStringLiteral(" failed; ") + QString::number(total.archive.archived)
                + QStringLiteral(" source files archived, ") + QString::number(total.archive.kept)
                + QStringLiteral(" kept"));
    // Sent after the totals, since those count the notes with unsaved edits as failed without
    // giving the reason.
    if (total.unsaved > 0) {
        showMessage(kUnsavedNotesLeftOut);
    }
}

// Merges one month in a fixed order: make the archive folder, read the month note and the daily
// notes, merge in memory, write the month note, then move the sources. A source is moved only when
// its date is in the month note, so a failure on the way leaves it where it was.
QCoro::Task<DailyNoteActions::MonthOutcome>
DailyNoteActions::combineMonth(QString dailyFolder, QString monthKey,
                               QList<std::pair<QString, QString>> dailyNotes)
{
    const QPointer<DailyNoteActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    const QString monthNote = rules.join(dailyFolder, mkDailyNoteFileName(monthKey));
    const QString archiveFolder = rules.join(dailyFolder, monthKey);
    MonthOutcome outcome;
    // Unsaved edits of the month note, in any tab, would be lost under the merged text.
    const auto monthNoteUnsaved = [this, &outcome, &dailyNotes, &monthNote] {
        if (!hasUnsavedTab(monthNote)) {
            return false;
        }
        // The whole month is given up: with four daily notes, failed becomes 4, while unsaved
        // becomes 1 for the month note itself.
        outcome.failed = int(dailyNotes.size());
        outcome.unsaved = 1;
        return true;
    };
    if (monthNoteUnsaved()) {
        co_return outcome;
    }

    bool monthExists = false;
    QString monthText;
    try {
        // A coroutine lambda reads its captures through the closure object, so the closure is kept
        // in a local that lives until the await below is over.
        auto createArchive = [archiveFolder]() -> QCoro::Task<void> {
            // mkdir also fails for a folder that already exists, hence the isDir() test first. A
            // plain file under the archive's name makes mkdir fail, and the month counts as failed
            // before any note is touched.
            if (!QFileInfo(archiveFolder).isDir() && !QDir().mkdir(archiveFolder)) {
                throw MkFileSystemException(QStringLiteral("Could not create folder"), archiveFolder);
            }
            co_return;
        };
        const QStringList leased = {dailyFolder, archiveFolder};
        co_await leases().withPathLeases(leased, createArchive);
        // The lease is over by now, so what is read here can be out of date by the time of the
        // write. The values are kept for the comparison in the check passed to replaceBytes.
        monthExists = QFileInfo::exists(monthNote);
        if (monthExists) {
            monthText = mkReadDailyNoteText(monthNote);
        }
    } catch (const MkFileSystemException &) {
        outcome.failed = int(dailyNotes.size());
        co_return outcome;
    }
    // Tabs may have been closed or edited during the wait: the panes are asked again.
    if (!self || monthNoteUnsaved()) {
        // The null test has to come first, because the lambda works through the captured this.
        // When the lambda returns true, it has already filled in the outcome.
        co_return outcome;
    }
    const MkDocumentPaneController *pane = activeController();

    // The active pane's daily note, and any daily note a tab holds unsaved edits of, stays for a
    // later run.
    QHash<QString, QString> fileByDate;
    QList<MkDailyNoteMergeSource> sources;
    int openNotes = 0;
    // Structured bindings in a coroutine trip GCC 12.
    for (const std::pair<QString, QString> &note : dailyNotes) {
        // Tested before the active pane, so a note with unsaved edits is counted as unsaved even
        // when the active pane shows it.
        if (hasUnsavedTab(note.second)) {
            ++openNotes;
            ++outcome.unsaved;
            continue;
        }
        if (paneShows(pane, note.second)) {
            ++openNotes;
            continue;
        }
        fileByDate.insert(note.first, note.second);
        std::optional<QString> text;
        // An unreadable note still goes to the merge, with an empty optional as its text, so that
        // its date is not silently dropped from the month.
        try {
            text = mkReadDailyNoteText(note.second);
        } catch (const MkFileSystemException &) {
        }
        sources.append(MkDailyNoteMergeSource{note.first, std::move(text)});
    }

    // monthExists is passed along with the text because an empty text alone cannot tell an empty
    // month note from a missing one.
    const MkDailyNoteMergeResult merged =
        mkMergeDailyNotesIntoMonth(monthText, sources, monthExists, monthKey);
    // Turns the dates reported by the merge back into paths. The map holds exactly the notes
    // handed to the merge, so notes left out above cannot reach the archive this way.
    const auto filesOf = [&fileByDate](const QList<QString> &dates) {
        QStringList files;
        for (const QString &date : dates) {
            files.append(fileByDate.value(date));
        }
        return files;
    };
    // With one note in the active pane, one with unsaved edits and one date the merge could not
    // take, this gives 2 + 1 = 3.
    const int mergeFailures = openNotes + int(merged.failedDates.size());
    outcome.skipped = int(merged.skippedDates.size());
    outcome.failed = mergeFailures;

    // Nothing new to write, so the month note keeps its bytes; the notes whose days it already
    // holds are still moved out of the folder.
    if (merged.addedDates.isEmpty()) {
        outcome.archive = co_await archiveConsolidatedDailyNotes(filesOf(merged.skippedDates),
                                                                 archiveFolder);
        co_return outcome;
    }

    // Another process may have written the month note since it was read: then nothing is lost
    // and the month can be combined again.
    // An edit begun in a tab while the lease was awaited refuses the write as well.
    auto unchanged = [self, monthNote, monthText, monthExists]() -> QCoro::Task<bool> {
        if (!self || self->hasUnsavedTab(monthNote)) {
            co_return false;
        }
        // A month note that was missing must still be missing, and a dangling link at its path
        // counts as something there.
        co_return monthExists ? mkDailyNoteStillReads(monthNote, monthText)
                              : !mkDailyNoteEntryExists(monthNote);
    };
    bool written = false;
    bool writeFailed = false;
    try {
        written = co_await safeFiles().replaceBytes(monthNote, merged.markdown.toUtf8(), unchanged);
    } catch (const MkFileSystemException &) {
        writeFailed = true;
    }
    if (!self) {
        co_return outcome;
    }
    if (writeFailed) {
        // The days found in the month note are merged all the same.
        outcome.failed += int(merged.addedDates.size());
        outcome.archive = co_await archiveConsolidatedDailyNotes(filesOf(merged.skippedDates),
                                                                 archiveFolder);
        co_return outcome;
    }
    // The check refused the write. Not even the skipped dates are archived here: they were found
    // in a text that the month note may no longer hold.
    if (!written) {
        outcome.failed += int(merged.addedDates.size());
        if (self && hasUnsavedTab(monthNote)) {
            outcome.unsaved += 1;
        }
        co_return outcome;
    }
    outcome.added = int(merged.addedDates.size());
    outcome.written = true;
    upsertInBackground(monthNote);
    // Comes after the successful write, because from here on the added days stand in the month
    // note and their files may leave the folder.
    outcome.archive = co_await archiveConsolidatedDailyNotes(
        filesOf(merged.skippedDates) + filesOf(merged.addedDates), archiveFolder);
    if (!self) {
        co_return outcome;
    }
    // The active pane is asked for again, since the user may have switched tabs during the write
    // and the moves. If the reload fails, the outcome stays as it is, because the file on disk is
    // already complete.
    MkDocumentPaneController *current = activeController();
    if (paneShows(current, monthNote)) {
        try {
            co_await current->reloadOpenedSourceFile();
        } catch (const MkFileSystemException &) {
        }
    }
    co_return outcome;
}

// Moves the files one by one, each under its own leases, and tries numbered names while the
// destination is taken. A file that cannot be moved is counted as kept, and the next one still
// gets its turn.
QCoro::Task<DailyNoteActions::ArchiveCounts>
DailyNoteActions::archiveConsolidatedDailyNotes(QStringList files, QString archiveFolder)
{
    const QPointer<DailyNoteActions> self(this);
    const MkPathRules &rules = MkPathRules::host();
    ArchiveCounts counts;
    for (const QString &file : files) {
        std::optional<QString> movedTo;
        // Attempts 0 to 99 try the plain name and then the suffixes _2 to _100. When all of them
        // are taken, the file stays in place and counts as kept.
        for (int attempt = 0; attempt < 100 && !movedTo; ++attempt) {
            const QString destination =
                archiveDestinationPath(archiveFolder, rules.fileName(file), attempt);
            bool moved = false;
            try {
                auto move = [file, destination]() -> QCoro::Task<bool> {
                    co_return moveNoteIfFree(file, destination);
                };
                // The leases cover both ends of the move, so the check for a free name and the
                // rename fall under the same hold.
                const QStringList leased = {file, rules.parent(file), archiveFolder, destination};
                moved = co_await leases().withPathLeases(leased, move);
            } catch (const MkFileSystemException &) {
                // Another name would not help against a file system error, so the remaining
                // attempts are given up for this file.
                break;
            }
            if (moved) {
                movedTo = destination;
            } else if (!QFileInfo::exists(file)) {
                // Another process moved or deleted the note.
                break;
            }
        }
        if (!self) {
            co_return counts;
        }
        if (movedTo) {
            ++counts.archived;
            moveInIndexInBackground(file, *movedTo);
        } else {
            ++counts.kept;
        }
    }
    co_return counts;
}
