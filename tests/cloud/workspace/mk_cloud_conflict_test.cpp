/*
 * Checks how a cloud conflict is put to the user and how the answer is carried out, from runtime
 * event to dialog, worker request, panes and message. The first tests build the dialogs directly
 * and compare their wording, buttons and enum mappings. The others start workspace "w1", list
 * conflicts in the fake worker, install a resolver with a prepared receipt, emit a conflict event
 * and click a button in the dialog that opens. The outcome is then read from the worker's recorded
 * resolutions, the shown messages, the panes and a trail shared by flush and resolve steps.
 * startW1() has to come before the fake worker is used.
 */
#include "support/mk_cloud_actions_with_panes_fixture.h"

#include "cloud/workspace/dialogs/mk_cloud_conflict_dialogs.h"
#include "cloud/workspace/index/mk_cloud_index_controller.h"
#include "foundation/mk_exceptions.h"
#include "search/index/mk_search_index.h"

#include <QCoroFuture>
#include <QFuture>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <memory>

namespace {

// The opened note, the conflicts and the worker's snapshots all use this path and id, which is
// what lets a resolution find the pane showing the note.
const QString kConflictPlanPath = QStringLiteral("Notes/plan.md");
const QString kConflictPlanId = QStringLiteral("plan-id");

// The flag selects the dialog variant: false gives the "changed in" text, true the "was deleted
// from" text with its own button labels. The dialog quotes the full path, while the later messages
// quote only the item name.
MkCloudDocumentConflict conflictOnPlan(const QString &operationId, bool remoteDeleted = false)
{
    return {operationId, kConflictPlanPath, kConflictPlanId, QStringLiteral("plan.md"), remoteDeleted};
}

MkCloudCardRatingConflict ratingOnPlan(const QString &operationId, bool cardMissing = false)
{
    MkCloudCardRatingConflict conflict;
    conflict.operationId = operationId;
    conflict.remotePath = kConflictPlanPath;
    conflict.itemId = kConflictPlanId;
    conflict.itemName = QStringLiteral("plan.md");
    conflict.cardId = QStringLiteral("card-1");
    // The front carries markup on purpose: the dialog test expects the tags to appear literally in
    // the text.
    conflict.front = QStringLiteral("What is <b>two</b>?");
    // With this set the dialog has no "Keep my rating" button, as there is no card left to apply a
    // rating to.
    conflict.remoteCardMissing = cardMissing;
    return conflict;
}

MkCloudItemMutationConflict itemConflict(const QString &operationId, MkCloudItemMutationKind kind,
                                         const QString &remotePath)
{
    MkCloudItemMutationConflict conflict;
    conflict.operationId = operationId;
    conflict.kind = kind;
    conflict.remotePath = remotePath;
    // The name is the last path segment: "Notes/a.md" gives "a.md", and a path without a slash
    // gives the whole path.
    conflict.itemName = remotePath.section(u'/', -1);
    return conflict;
}

} // namespace

// The real conflict handling over the fake worker of "w1" (WebDAV), real panes and a page the
// dialogs open on; opened notes and created copies are recorded and shown in the active pane.
class MkCloudConflictTest : public CloudActionsWithPanesTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the hook it leaves in customizeDependencies
        // is picked up and wrapped below.
        CloudActionsWithPanesTest::SetUp();
        makeActions = nullptr;
        page = std::make_unique<QWidget>();
        page->resize(800, 600);
        page->show();
        // The earlier hook is copied before the member is overwritten. Calling the member from
        // inside the new lambda would make the lambda call itself without end.
        const auto panes = customizeDependencies;
        customizeDependencies = [this, panes](MkCloudWorkspaceActionsDependencies &dependencies) {
            // The wrapped hook goes first so that the assignments below have the last word on the
            // three dependencies they set.
            panes(dependencies);
            // The pointer is read when the context is asked for, not when the hook is installed,
            // so it is null once the page is reset.
            dependencies.currentContext = [this]() -> QObject * { return page.get(); };
            dependencies.flushAutosaves = [this]() -> QCoro::Task<void> {
                // Flushing only leaves a mark here. Together with the "resolve" mark of
                // answerDocumentsWith() it shows which of the two came first.
                trail.append(QStringLiteral("flush"));
                co_return;
            };
            dependencies.openCachedMarkdownFile = [this](MkCloudCachedFile file) -> QCoro::Task<void> {
                // Recorded before the file is opened, so a test sees the request even if opening
                // does not finish.
                cachedOpened.append(file);
                co_await open->openInActiveTab(file);
            };
            dependencies.openCreatedMarkdownFile = [this](MkCloudCachedFile file) -> QCoro::Task<void> {
                createdOpened.append(file);
                co_await open->openInActiveTab(file);
            };
        };
    }
    void TearDown() override
    {
        // The base is torn down while the page still exists, since the dependencies hand out a
        // pointer to it. Resetting the page afterwards also deletes the dialogs that are still its
        // children.
        CloudActionsWithPanesTest::TearDown();
        page.reset();
    }

    // The runtime is looked up on each call, so a reference taken from here should not be kept
    // across the start of another runtime.
    MkFakeCloudRuntimeClient &fake() { return lastRuntime().fake(); }

    // The worker's snapshot of a revision of plan.md, its bytes in a cache file of their own.
    MkCloudSourceSnapshot planSnapshot(const QString &eTag, const QByteArray &bytes,
                                       const QString &itemId = kConflictPlanId,
                                       const QString &remotePath = kConflictPlanPath)
    {
        // Only these five fields are filled in. Workspace and account are not part of what the
        // helper supplies, so a test that finds them on an opened file knows they were added on
        // the way.
        MkCloudSourceSnapshot snapshot;
        snapshot.remotePath = remotePath;
        snapshot.itemId = itemId;
        snapshot.itemName = remotePath.section(u'/', -1);
        QString name = remotePath;
        // A slash would turn the cache name into a directory path. Revision "e3" of
        // "Notes/plan.md" is written as "e3-Notes_plan.md", and the eTag in front keeps two
        // revisions of one note in separate files.
        name.replace(u'/', u'_');
        snapshot.cachePath = writeCache(eTag + u'-' + name, bytes);
        snapshot.eTag = eTag;
        return snapshot;
    }
    // Every document resolution answers `receipt`, noted in the trail.
    void answerDocumentsWith(MkCloudConflictResolutionReceipt receipt)
    {
        // The receipt is captured by value, so it outlives the test's temporary, and a later call
        // replaces the earlier answer. Its first entry is the note's snapshot, its second the
        // snapshot of a separate local copy. The last flag is true in just those tests whose
        // conflict reports a remote deletion.
        fake().documentConflictResolver = [this, receipt](const MkCloudDocumentConflict &,
                                                          MkCloudDocumentConflictResolution) {
            trail.append(QStringLiteral("resolve"));
            return receipt;
        };
    }
    void emitConflict(std::optional<QString> message = std::nullopt)
    {
        // No message and an empty message are different inputs here, and the test for events
        // without a listed conflict sends both. Settling afterwards lets the handling run as far
        // as an open dialog, so callers can look for one at once.
        emitEvent(eventOf(MkCloudRuntimeEventKind::conflict, std::move(message)));
        mkSettleEvents();
    }

    template <typename Dialog>
    QList<Dialog *> openDialogs() const
    {
        QList<Dialog *> shown;
        // The search goes through all descendants of the page. A closed dialog can remain a child
        // until it is deleted, hence the check for visibility.
        for (Dialog *dialog : page->findChildren<Dialog *>()) {
            if (dialog->isVisible()) {
                shown.append(dialog);
            }
        }
        return shown;
    }
    // The one open dialog of its kind, else a failure and none.
    template <typename Dialog>
    Dialog *openDialog()
    {
        // The result of the wait can be dropped because the size check below reports a timeout as
        // well as a surplus dialog. That check does not end the test, so callers have to handle a
        // null result.
        static_cast<void>(QTest::qWaitFor([this] { return !openDialogs<Dialog>().isEmpty(); }, 2000));
        const QList<Dialog *> shown = openDialogs<Dialog>();
        EXPECT_EQ(shown.size(), 1);
        return shown.isEmpty() ? nullptr : shown.first();
    }
    // Clicks the choice in the one open dialog and lets its handling run.
    template <typename Dialog, typename Choice>
    void choose(Choice choice)
    {
        // The assertions below return from this helper only. A test goes on after a failed choice,
        // so its later expectations may fail as a consequence.
        Dialog *dialog = openDialog<Dialog>();
        ASSERT_NE(dialog, nullptr);
        // A dialog returns null for a choice it does not offer, such as keepRating for a missing
        // card.
        ASSERT_NE(dialog->button(choice), nullptr);
        dialog->button(choice)->click();
        // The dialog may be deleted while events settle, so pointers to it should not be used
        // after a choice.
        mkSettleEvents();
    }
    void chooseDocument(MkCloudConflictChoice choice) { choose<MkCloudConflictDialog>(choice); }

    // Parent of the dialogs, and the place where openDialogs() looks for them.
    std::unique_ptr<QWidget> page;
    // Both open callbacks end in the same tab call, so the two lists are what tells a reopened
    // cloud version from a newly created copy.
    QList<MkCloudCachedFile> cachedOpened;
    QList<MkCloudCachedFile> createdOpened;
};

// ---- the dialogs ----

TEST_F(MkCloudConflictTest, TheDocumentDialogNamesThePathAndOffersTheChoicesOfItsVariant)
{
    // Built on the stack with the page as parent: it is destroyed at the end of the test, before
    // TearDown() resets the page, and so is not deleted twice. It is not shown, which clicking its
    // buttons does not require.
    MkCloudConflictDialog changed(conflictOnPlan(QStringLiteral("op-1")), QStringLiteral("WebDAV"),
                                  page.get());
    EXPECT_EQ(changed.windowTitle(), QStringLiteral("Resolve WebDAV conflict"));
    EXPECT_EQ(changed.textLabel()->text(),
              QStringLiteral("\"Notes/plan.md\" changed in WebDAV after this device saved a local version.\n\n"
                             "Keep local overwrites the current WebDAV version.\n\n"
                             "Use cloud discards the locally saved version.\n\n"
                             "Save both keeps the WebDAV version and creates a sibling file containing "
                             "the local version."));
    // The primary, filled and default choice keeps both versions.
    EXPECT_EQ(changed.buttonLabels(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Use cloud"),
                                                    QStringLiteral("Keep local"), QStringLiteral("Save both")}));
    // The default button is the one Enter triggers, so it has to be the choice that discards
    // neither version.
    EXPECT_TRUE(changed.button(MkCloudConflictChoice::saveBoth)->isDefault());
    EXPECT_FALSE(changed.button(MkCloudConflictChoice::keepLocal)->isDefault());
    // A QLabel guesses the format unless told otherwise, and a file name that looks like markup
    // would then be rendered instead of quoted.
    EXPECT_EQ(changed.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_LE(changed.textLabel()->maximumWidth(), 520);

    // Same conflict with only the deletion flag changed, so differences in text and labels come
    // from that flag alone.
    MkCloudConflictDialog deleted(conflictOnPlan(QStringLiteral("op-1"), true), QStringLiteral("WebDAV"),
                                  page.get());
    EXPECT_EQ(deleted.windowTitle(), QStringLiteral("Resolve WebDAV conflict"));
    EXPECT_TRUE(deleted.textLabel()->text().startsWith(QStringLiteral(
        "\"Notes/plan.md\" was deleted from WebDAV while this device retained a local version.\n\n"
        "Restore local recreates the file in WebDAV.")));
    EXPECT_EQ(deleted.buttonLabels(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Accept deletion"),
                                                    QStringLiteral("Restore local"), QStringLiteral("Save as new")}));
    EXPECT_TRUE(deleted.button(MkCloudConflictChoice::saveBoth)->isDefault());
    // The named buttons carry the choices of the table.
    EXPECT_EQ(deleted.button(MkCloudConflictChoice::useCloud)->text(), QStringLiteral("Accept deletion"));
    EXPECT_EQ(deleted.button(MkCloudConflictChoice::saveBoth)->text(), QStringLiteral("Save as new"));
    // The label changes with the variant but the value behind the button does not: "Restore local"
    // still yields keepLocal.
    deleted.button(MkCloudConflictChoice::keepLocal)->click();
    EXPECT_EQ(deleted.chosen(), std::optional(MkCloudConflictChoice::keepLocal));
    changed.cancelButton()->click();
    // Cancelling leaves the choice empty instead of standing for one of the values, which is how
    // the handling can tell that nothing was decided.
    EXPECT_FALSE(changed.chosen());
}

TEST_F(MkCloudConflictTest, TheCardDialogOffersOnlyKeepCloudForAMissingCard)
{
    MkCloudCardRatingConflictDialog changed(ratingOnPlan(QStringLiteral("r-1")), QStringLiteral("WebDAV"),
                                            page.get());
    EXPECT_EQ(changed.windowTitle(), QStringLiteral("Resolve review conflict"));
    EXPECT_EQ(changed.textLabel()->text(),
              QStringLiteral("The schedule for \"What is <b>two</b>?\" changed in WebDAV before this rating "
                             "was uploaded.\n\nKeep my rating applies only this card schedule to the latest "
                             "WebDAV file. Keep cloud discards the pending rating. Other file edits are "
                             "preserved."));
    // As plain text the card's tags are shown as typed. Under automatic detection the "<b>" could
    // turn the whole message into rich text.
    EXPECT_EQ(changed.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(changed.buttonLabels(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Keep cloud"),
                                                    QStringLiteral("Keep my rating")}));

    // The missing variant names the file, because the card it would otherwise quote is no longer
    // there.
    MkCloudCardRatingConflictDialog missing(ratingOnPlan(QStringLiteral("r-1"), true), QStringLiteral("WebDAV"),
                                            page.get());
    EXPECT_EQ(missing.textLabel()->text(),
              QStringLiteral("The reviewed card no longer exists in \"plan.md\" on WebDAV. Keep cloud discards "
                             "the pending rating and refreshes the local copy."));
    EXPECT_EQ(missing.buttonLabels(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Keep cloud")}));
    // The button is absent, not merely hidden or disabled, so code that looks it up must expect
    // null.
    EXPECT_EQ(missing.button(MkCloudCardRatingConflictChoice::keepRating), nullptr);
}

TEST_F(MkCloudConflictTest, TheItemDialogNamesTheOfflineAction)
{
    // Four kinds share three verbs: both create kinds read "create", and remove reads "delete"
    // rather than its enum name.
    const struct
    {
        MkCloudItemMutationKind kind;
        const char *action;
    } cases[] = {{MkCloudItemMutationKind::createFile, "create"},
                 {MkCloudItemMutationKind::createFolder, "create"},
                 {MkCloudItemMutationKind::rename, "rename"},
                 {MkCloudItemMutationKind::remove, "delete"}};
    for (const auto &entry : cases) {
        // A provider other than that of the remaining tests shows that title and text take the
        // name from the argument.
        MkCloudItemConflictDialog dialog(itemConflict(QStringLiteral("m-1"), entry.kind, QStringLiteral("Notes/a.md")),
                                         QStringLiteral("Dropbox"), page.get());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Resolve Dropbox item conflict"));
        EXPECT_EQ(dialog.textLabel()->text(),
                  QStringLiteral("The offline ") + QLatin1String(entry.action)
                      + QStringLiteral(" for \"Notes/a.md\" could not be applied because Dropbox changed first.\n\n"
                                       "Keep local retries the offline action against the current Dropbox item. "
                                       "Use cloud discards the offline action and restores the current Dropbox state."));
        EXPECT_EQ(dialog.buttonLabels(), (QStringList {QStringLiteral("Cancel"), QStringLiteral("Use cloud"),
                                                       QStringLiteral("Keep local")}));
    }
}

TEST_F(MkCloudConflictTest, ChoicesReadAsTheirEnumerationAndMapToTheResolutionOfTheirName)
{
    // The text form is the type name, a dot and the value name, so equal value names of different
    // dialogs stay distinguishable.
    EXPECT_EQ(toText(MkCloudConflictChoice::saveBoth), QStringLiteral("MkCloudConflictChoice.saveBoth"));
    EXPECT_EQ(toText(MkCloudCardRatingConflictChoice::keepRating),
              QStringLiteral("MkCloudCardRatingConflictChoice.keepRating"));
    EXPECT_EQ(toText(MkCloudItemConflictChoice::useCloud), QStringLiteral("MkCloudItemConflictChoice.useCloud"));
    // Dialog choices and worker resolutions are separate enums. Each pair is compared by name, so
    // a conversion that relied on matching numbers would fail here as soon as one enum was
    // reordered.
    EXPECT_EQ(toResolution(MkCloudConflictChoice::keepLocal), MkCloudDocumentConflictResolution::keepLocal);
    EXPECT_EQ(toResolution(MkCloudConflictChoice::useCloud), MkCloudDocumentConflictResolution::useCloud);
    EXPECT_EQ(toResolution(MkCloudConflictChoice::saveBoth), MkCloudDocumentConflictResolution::saveBoth);
    EXPECT_EQ(toResolution(MkCloudCardRatingConflictChoice::keepRating),
              MkCloudCardRatingConflictResolution::keepRating);
    EXPECT_EQ(toResolution(MkCloudCardRatingConflictChoice::keepCloud),
              MkCloudCardRatingConflictResolution::keepCloud);
    EXPECT_EQ(toResolution(MkCloudItemConflictChoice::keepLocal), MkCloudItemMutationConflictResolution::keepLocal);
    EXPECT_EQ(toResolution(MkCloudItemConflictChoice::useCloud), MkCloudItemMutationConflictResolution::useCloud);
}

// ---- the sequences ----

TEST_F(MkCloudConflictTest, KeepLocalFlushesAutosavesFirstAndReportsTheUpload)
{
    startW1();
    openW1Note(kConflictPlanPath, kConflictPlanId, "local\n");
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    // The snapshot has the pane's own text but a new eTag, as after an upload of the local
    // version.
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "local\n"), std::nullopt, false});

    emitConflict();
    MkCloudConflictDialog *dialog = openDialog<MkCloudConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Resolve WebDAV conflict"));
    // The open dialog alone must not flush anything. Flushing belongs to the choice.
    EXPECT_TRUE(trail.filter(QStringLiteral("flush")).isEmpty());
    chooseDocument(MkCloudConflictChoice::keepLocal);

    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("op-1:keepLocal")});
    // Entries from before the flush are cut off. What is left must be exactly one flush followed
    // by one resolve, as the autosaves have to be written before the worker is asked to resolve.
    EXPECT_EQ(trail.mid(trail.indexOf(QStringLiteral("flush"))),
              (QStringList {QStringLiteral("flush"), QStringLiteral("resolve")}));
    EXPECT_EQ(messages, QStringList {QStringLiteral("\"plan.md\" was uploaded to WebDAV.")});
    // The pane now refers to the uploaded revision. With the old eTag it would still point at the
    // state from before the conflict.
    EXPECT_EQ(open->referenceForController(*active)->eTag, QStringLiteral("e3"));
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
}

TEST_F(MkCloudConflictTest, UseCloudReloadsACleanPaneOrElseOpensTheCloudVersion)
{
    startW1();
    MkDocumentPaneController &pane = openW1Note(kConflictPlanPath, kConflictPlanId, "local\n");
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    // The bytes differ from the pane's text, so a reload is visible in the pane.
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "cloud\n"), std::nullopt, false});

    emitConflict();
    chooseDocument(MkCloudConflictChoice::useCloud);

    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("op-1:useCloud")});
    EXPECT_EQ(textOf(pane), QStringLiteral("cloud"));
    // The clean pane was reloaded in place, so no further open was requested.
    EXPECT_TRUE(cachedOpened.isEmpty());
    EXPECT_EQ(messages, QStringList {QStringLiteral("The WebDAV version is now open.")});

    // The pane holds edits that no autosave wrote: it keeps them, and the cloud version opens
    // in the active tab instead.
    mkTypeAtNoteStart(pane, QStringLiteral("unsaved "));
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-2"))});
    // Another eTag separates this round's snapshot from the first one, both in the cache and in
    // the check below.
    answerDocumentsWith({planSnapshot(QStringLiteral("e4"), "cloud again\n"), std::nullopt, false});
    emitConflict();
    chooseDocument(MkCloudConflictChoice::useCloud);

    ASSERT_EQ(cachedOpened.size(), 1);
    EXPECT_EQ(cachedOpened.first().eTag, QStringLiteral("e4"));
    // Workspace and account are not set by planSnapshot(), so they must be added before the
    // snapshot is opened as a cached file.
    EXPECT_EQ(cachedOpened.first().workspaceId, QStringLiteral("w1"));
    EXPECT_EQ(cachedOpened.first().providerAccountId, QStringLiteral("account-w1"));
    EXPECT_EQ(messages.last(), QStringLiteral("The WebDAV version is now open."));
}

TEST_F(MkCloudConflictTest, SaveBothOpensTheLocalCopyForEditing)
{
    startW1();
    openW1Note(kConflictPlanPath, kConflictPlanId, "local\n");
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    const QString copyPath = QStringLiteral("Notes/plan (local conflict op1).md");
    // The first snapshot is the note with the cloud text, the second the copy with the local text.
    // The copy has its own id and path, so opening the wrong one of the two would show below.
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "cloud\n"),
                         planSnapshot(QStringLiteral("c1"), "local\n", QStringLiteral("copy-id"), copyPath), false});

    emitConflict();
    chooseDocument(MkCloudConflictChoice::saveBoth);

    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("op-1:saveBoth")});
    ASSERT_EQ(createdOpened.size(), 1);
    EXPECT_EQ(createdOpened.first().remotePath, copyPath);
    EXPECT_EQ(createdOpened.first().itemId, QStringLiteral("copy-id"));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Both versions were kept. The local copy is now open.")});
}

TEST_F(MkCloudConflictTest, QueuedConflictsShowOneAfterAnotherAndAnEventDuringASequenceOpensNoSecondDialog)
{
    startW1();
    MkCloudDocumentConflict other = conflictOnPlan(QStringLiteral("op-2"));
    other.remotePath = QStringLiteral("Notes/ideas.md");
    other.itemId = QStringLiteral("ideas-id");
    other.itemName = QStringLiteral("ideas.md");
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1")), other});
    // The one receipt answers both conflicts although it describes plan.md. That is enough here,
    // as only the dialogs and the recorded resolutions are compared.
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "x\n"), std::nullopt, false});

    emitConflict();
    ASSERT_EQ(openDialogs<MkCloudConflictDialog>().size(), 1);
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().first()->textLabel()->text().startsWith(
        QStringLiteral("\"Notes/plan.md\"")));
    // This event arrives while the first dialog is waiting. It must neither stack a second dialog
    // nor show its message, because the running sequence already covers the listed conflicts.
    emitConflict(QStringLiteral("Another conflict"));
    EXPECT_EQ(openDialogs<MkCloudConflictDialog>().size(), 1);
    EXPECT_TRUE(messages.isEmpty());

    chooseDocument(MkCloudConflictChoice::keepLocal);
    // No event is emitted in between: the second dialog comes from the same sequence once the
    // first choice is handled.
    MkCloudConflictDialog *second = openDialog<MkCloudConflictDialog>();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->textLabel()->text().startsWith(QStringLiteral("\"Notes/ideas.md\"")));
    chooseDocument(MkCloudConflictChoice::keepLocal);

    EXPECT_EQ(fake().conflictResolutions(),
              (QStringList {QStringLiteral("op-1:keepLocal"), QStringLiteral("op-2:keepLocal")}));
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
}

TEST_F(MkCloudConflictTest, CancelOrAnOutsideClickLeavesTheConflictPendingUntilTheNextEventOrResolve)
{
    startW1();
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "x\n"), std::nullopt, false});

    emitConflict();
    MkCloudConflictDialog *dialog = openDialog<MkCloudConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    // Cancelling sends nothing to the worker, so the conflict stays listed and can be shown again.
    dialog->cancelButton()->click();
    mkSettleEvents();
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());

    // The next event shows it again; a click on the page outside the dialog closes it.
    emitConflict();
    dialog = openDialog<MkCloudConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->outsideBarrier(), nullptr);
    // It covers the page, so a click anywhere on it lands on the barrier.
    EXPECT_EQ(page->childAt(5, 5), dialog->outsideBarrier());
    QTest::mouseClick(dialog->outsideBarrier(), Qt::LeftButton, {}, QPoint(5, 5));
    mkSettleEvents();
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
    // The barrier went with the dialog, so the page takes clicks again.
    EXPECT_TRUE(QTest::qWaitFor(
        [this] { return page->findChildren<QWidget *>(QStringLiteral("dialogOutsideBarrier")).isEmpty(); },
        1000));

    // Resolve shows it again.
    const MkStartedTask<void> resolve(actions->showPendingCloudConflicts());
    // The task does not finish by itself. It waits for the dialog's answer, so the dialog is
    // handled first and the task checked afterwards.
    mkSettleEvents();
    chooseDocument(MkCloudConflictChoice::keepLocal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return resolve.done(); }, 2000));
    EXPECT_FALSE(resolve.failed());

    // The dialog was shown three times, but only the one real choice led to a request and, below,
    // to a flush.
    EXPECT_EQ(fake().requestCount(QStringLiteral("resolveDocumentConflict")), 1);
    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("op-1:keepLocal")});
    EXPECT_TRUE(trail.filter(QStringLiteral("flush")).size() == 1);
}

TEST_F(MkCloudConflictTest, AWorkspaceSwitchWhileADialogIsOpenDiscardsTheChoice)
{
    startW1();
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "x\n"), std::nullopt, false});
    emitConflict();
    ASSERT_NE(openDialog<MkCloudConflictDialog>(), nullptr);

    // The dialog stays open across the switch, so the button can still be clicked. The choice
    // belongs to "w1" and must be dropped before anything is flushed or sent.
    model.setActiveCloudWorkspaceId(QStringLiteral("w2"));
    chooseDocument(MkCloudConflictChoice::keepLocal);

    EXPECT_EQ(fake().requestCount(QStringLiteral("resolveDocumentConflict")), 0);
    EXPECT_TRUE(trail.filter(QStringLiteral("flush")).isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MkCloudConflictTest, AcceptDeletionAsksADirtyPaneFirstThenClosesTheNotesPanes)
{
    startW1();
    MkDocumentPaneController &pane = openW1Note(kConflictPlanPath, kConflictPlanId, "local\n");
    mkTypeAtNoteStart(pane, QStringLiteral("unsaved "));
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"), true)});
    // Neither snapshot is present: after an accepted deletion there is no cloud note and no copy,
    // and the flag marks the deletion.
    answerDocumentsWith({std::nullopt, std::nullopt, true});

    // The user keeps the edits: nothing is sent and the conflict stays.
    confirmAnswer = false;
    emitConflict();
    chooseDocument(MkCloudConflictChoice::useCloud);
    // The pane is asked after the choice but before the request, so refusing still leaves
    // everything as it was.
    EXPECT_EQ(confirmations, QList<MkDocumentPaneController *> {&pane});
    EXPECT_EQ(fake().requestCount(QStringLiteral("resolveDocumentConflict")), 0);
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_TRUE(messages.isEmpty());

    confirmAnswer = true;
    // The refused attempt resolved nothing, so the same listed conflict opens its dialog again.
    emitConflict();
    chooseDocument(MkCloudConflictChoice::useCloud);
    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("op-1:useCloud")});
    EXPECT_EQ(closed, QList<MkDocumentPaneController *> {&pane});
    // Closing the pane is not enough: its link to the cloud note has to go too, or it would still
    // count as showing a deleted file.
    EXPECT_FALSE(open->referenceForController(pane));
    EXPECT_EQ(messages, QStringList {QStringLiteral("The WebDAV deletion was accepted.")});
}

TEST_F(MkCloudConflictTest, AnAcceptedDeletionTakesTheNoteOutOfTheSearchIndex)
{
    index = std::shared_ptr<SearchIndex>(SearchIndex::openAtPath(root.filePath(QStringLiteral("index.sqlite"))));
    const QString otherPath = QStringLiteral("Notes/other.md");
    // Set before startW1() so that the notes are in place when the runtime comes up. The second
    // path is captured by value, while the namespace constants need no capture.
    prepareRuntime = [otherPath](MkFakeCloudRuntimeHandle &runtime) {
        runtime.fake().putFile(kConflictPlanPath, kConflictPlanId, "local\n", QStringLiteral("e1"));
        runtime.fake().putFile(otherPath, QStringLiteral("other-id"), "other\n", QStringLiteral("e1"));
    };
    startW1();
    // The pass an activation with a restored sign-in starts.
    MkCloudIndexController &indexer = actions->localIndexController();
    const QFuture<void> pass = indexer.start(index, workspace(QStringLiteral("w1")));
    // It pauses between notes on the manual timers.
    for (int step = 0; step < 200 && !pass.isFinished(); ++step) {
        // Each round gives the event loop 5 ms of real time and moves the manual timers on by 200
        // ms. The limit of 200 rounds therefore means about one second of waiting for 40 seconds
        // of timer time.
        QTest::qWait(5);
        timers.advance(std::chrono::milliseconds(200));
    }
    // Stops the test on an unfinished pass, since the checks below would otherwise read a partly
    // filled index.
    ASSERT_TRUE(pass.isFinished());
    // Both notes must be present beforehand. Otherwise the absence of the deleted one at the end
    // would prove nothing.
    ASSERT_TRUE(indexer.indexedItemForPath(kConflictPlanPath).has_value());
    ASSERT_TRUE(indexer.indexedItemForPath(otherPath).has_value());
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"), true)});
    answerDocumentsWith({std::nullopt, std::nullopt, true});

    emitConflict();
    chooseDocument(MkCloudConflictChoice::useCloud);

    EXPECT_EQ(messages, QStringList {QStringLiteral("The WebDAV deletion was accepted.")});
    EXPECT_FALSE(indexer.indexedItemForPath(kConflictPlanPath).has_value());
    // The neighbour in the same folder stays indexed, so only the deleted note was taken out.
    EXPECT_TRUE(indexer.indexedItemForPath(otherPath).has_value());
    // The indexer is stopped before its index is disposed of, so that it does not work on a closed
    // index.
    actions->localIndexController().stop();
    index->dispose();
}

TEST_F(MkCloudConflictTest, SaveAsNewAndRestoreLocalAfterARemoteDeletion)
{
    startW1();
    MkDocumentPaneController &pane = openW1Note(kConflictPlanPath, kConflictPlanId, "local\n");
    const QString copyPath = QStringLiteral("Notes/plan (local conflict op1).md");
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"), true)});
    // Only the copy is present: the original remains deleted and the local text lives on under a
    // new path and id.
    answerDocumentsWith({std::nullopt,
                         planSnapshot(QStringLiteral("c1"), "local\n", QStringLiteral("copy-id"), copyPath), true});
    emitConflict();
    chooseDocument(MkCloudConflictChoice::saveBoth);

    // The pane of the deleted note is closed and the copy is opened through the path for created
    // files.
    EXPECT_EQ(closed, QList<MkDocumentPaneController *> {&pane});
    ASSERT_EQ(createdOpened.size(), 1);
    EXPECT_EQ(createdOpened.first().remotePath, copyPath);
    EXPECT_EQ(messages, QStringList {QStringLiteral("The local version was saved as a new WebDAV file.")});

    // Restoring: the recreated file has a new item id, yet the pane that showed the old one
    // follows it.
    MkDocumentPaneController &restoredPane = openW1Note(kConflictPlanPath, kConflictPlanId, "mine\n");
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-2"), true)});
    // The path is unchanged but the id is new, so looking up the pane by the receipt's id alone
    // would not find it.
    answerDocumentsWith({planSnapshot(QStringLiteral("r1"), "mine\n", QStringLiteral("new-id")), std::nullopt, true});
    emitConflict();
    chooseDocument(MkCloudConflictChoice::keepLocal);

    EXPECT_EQ(fake().conflictResolutions().last(), QStringLiteral("op-2:keepLocal"));
    // Has to hold before the reference is read in the next line.
    ASSERT_TRUE(open->referenceForController(restoredPane));
    EXPECT_EQ(open->referenceForController(restoredPane)->itemId, QStringLiteral("new-id"));
    EXPECT_EQ(messages.last(), QStringLiteral("\"plan.md\" was restored to WebDAV."));
}

TEST_F(MkCloudConflictTest, AFailingOrIncompleteResolutionKeepsTheConflictAndSaysSo)
{
    startW1();
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    fake().documentConflictResolver = [](const MkCloudDocumentConflict &,
                                         MkCloudDocumentConflictResolution) -> MkCloudConflictResolutionReceipt {
        // The worker's own text is not shown for a document. The message is a fixed sentence
        // naming the file.
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("offline"));
    };
    emitConflict();
    chooseDocument(MkCloudConflictChoice::keepLocal);
    const QString failed = QStringLiteral("Could not resolve \"plan.md\". The local conflict copy was preserved.");
    EXPECT_EQ(messages, QStringList {failed});
    // The failed attempt counts as a request and is not repeated automatically.
    EXPECT_EQ(fake().requestCount(QStringLiteral("resolveDocumentConflict")), 1);
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());

    // A receipt without the documents it promised fails the same way.
    messages.clear();
    // keepLocal needs the snapshot of the uploaded note, and this receipt has none. The dialog
    // appearing again also shows that the earlier failure left the conflict listed.
    answerDocumentsWith({std::nullopt, std::nullopt, false});
    emitConflict();
    chooseDocument(MkCloudConflictChoice::keepLocal);
    EXPECT_EQ(messages, QStringList {failed});

    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-2"))});
    messages.clear();
    // Here the note's snapshot is present but the copy is not. That would satisfy keepLocal, but
    // saveBoth has no local copy to open.
    answerDocumentsWith({planSnapshot(QStringLiteral("e3"), "x\n"), std::nullopt, false});
    emitConflict();
    chooseDocument(MkCloudConflictChoice::saveBoth);
    EXPECT_EQ(messages, QStringList {failed});
    EXPECT_TRUE(createdOpened.isEmpty());
}

TEST_F(MkCloudConflictTest, AnEventWithNoConflictListedShowsItsMessage)
{
    startW1();
    emitConflict(QStringLiteral("The recall rating could not be uploaded."));
    // Without a message, or with an empty one as in the next call, the standard sentence is shown,
    // so the user does not get a blank notice.
    emitConflict();
    emitConflict(QString());
    EXPECT_EQ(messages, (QStringList {QStringLiteral("The recall rating could not be uploaded."),
                                      QStringLiteral("A pending recall rating conflicts with a newer cloud version."),
                                      QStringLiteral("A pending recall rating conflicts with a newer cloud version.")}));
    // A failing query is reported the same way.
    fake().failCall(QStringLiteral("itemMutationConflicts"), 1, QStringLiteral("gone"));
    // A document conflict is listed, yet no dialog opens: the failing item query ends the lookup,
    // and the event's own message is shown instead of the error "gone".
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    emitConflict(QStringLiteral("Conflict"));
    EXPECT_EQ(messages.last(), QStringLiteral("Conflict"));
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
}

TEST_F(MkCloudConflictTest, AnotherWindowsConflictOpensNothingHere)
{
    startW1();
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    MkCloudRuntimeEvent event = eventOf(MkCloudRuntimeEventKind::conflict);
    // The event names another instance as the origin of the operation, so this window has to leave
    // the conflict to that one.
    event.operationOriginInstanceId = QStringLiteral("instance:other:1");
    emitEvent(event);
    mkSettleEvents();
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
    // The event is dropped before the worker is queried, not just before a dialog is opened.
    EXPECT_EQ(fake().requestCount(QStringLiteral("itemMutationConflicts")), 0);
}

TEST_F(MkCloudConflictTest, ItemConflictsComeFirstAndTheirChangesAreApplied)
{
    startW1();
    fake().setItemMutationConflicts({itemConflict(QStringLiteral("m-1"), MkCloudItemMutationKind::rename,
                                                  QStringLiteral("Notes/old.md"))});
    fake().setDocumentConflicts({conflictOnPlan(QStringLiteral("op-1"))});
    // The change that the resolver reports back: the note under the old name is gone from the
    // cloud.
    MkCloudRemoteChange change;
    change.remotePath = QStringLiteral("Notes/old.md");
    change.itemId = QStringLiteral("old-id");
    change.itemName = QStringLiteral("old.md");
    change.kind = MkCloudRemoteChangeKind::deleted;
    fake().itemMutationConflictResolver = [change](const MkCloudItemMutationConflict &,
                                                   MkCloudItemMutationConflictResolution) {
        // The outer braces are the receipt, the inner ones its list with a single change.
        return MkCloudItemConflictResolutionReceipt {{change}};
    };
    // Read before the event is emitted, because the event itself already raises the revision.
    // Starting from 7, for example, the check below requires at least 10.
    const qint64 revision = actions->cloudStateRevision().value();

    emitConflict();
    // Although a document conflict is listed too, its dialog must not appear beside or ahead of
    // the item dialog.
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
    MkCloudItemConflictDialog *dialog = openDialog<MkCloudItemConflictDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Resolve WebDAV item conflict"));
    choose<MkCloudItemConflictDialog>(MkCloudItemConflictChoice::useCloud);

    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("m-1:useCloud")});
    // The event's bump, the applied change's and the resolution's own.
    EXPECT_GE(actions->cloudStateRevision().value(), revision + 3);
    EXPECT_TRUE(openDialogs<MkCloudItemConflictDialog>().isEmpty());
    // The other kinds wait for the next event or Resolve.
    EXPECT_TRUE(openDialogs<MkCloudConflictDialog>().isEmpty());
    const MkStartedTask<void> resolve(actions->showPendingCloudConflicts());
    // With the item conflict out of the way, the same entry point now reaches the document
    // conflict.
    MkCloudConflictDialog *document = openDialog<MkCloudConflictDialog>();
    ASSERT_NE(document, nullptr);
    document->cancelButton()->click();
    // Cancelling is an answer as well: it completes the task without a request to the worker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return resolve.done(); }, 2000));
    EXPECT_EQ(fake().requestCount(QStringLiteral("resolveDocumentConflict")), 0);
}

TEST_F(MkCloudConflictTest, AnItemResolutionTheWorkerRefusesShowsItsText)
{
    startW1();
    fake().setItemMutationConflicts({itemConflict(QStringLiteral("m-1"), MkCloudItemMutationKind::createFile,
                                                  QStringLiteral("Notes/new.md"))});
    fake().itemMutationConflictResolver = [](const MkCloudItemMutationConflict &,
                                             MkCloudItemMutationConflictResolution) -> MkCloudItemConflictResolutionReceipt {
        // Unlike a failed document or card resolution, this text reaches the user word for word.
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("The folder is gone."));
    };
    emitConflict();
    choose<MkCloudItemConflictDialog>(MkCloudItemConflictChoice::keepLocal);
    EXPECT_EQ(messages, QStringList {QStringLiteral("The folder is gone.")});
    // The worker was asked but refused, and only resolutions that went through are recorded.
    EXPECT_TRUE(fake().conflictResolutions().isEmpty());
}

TEST_F(MkCloudConflictTest, ACardRatingConflictWaitsForUnsavedEditsAndReportsItsOutcome)
{
    startW1();
    MkDocumentPaneController &pane = openW1Note(kConflictPlanPath, kConflictPlanId, "Q:: A\n");
    fake().setCardRatingConflicts({ratingOnPlan(QStringLiteral("r-1"))});
    int resolved = 0;
    // The resolver refers to the local counter, so it may run only while this test is active.
    fake().cardRatingConflictResolver = [&](const MkCloudCardRatingConflict &,
                                            MkCloudCardRatingConflictResolution) {
        ++resolved;
        MkCloudCardRatingConflictResolutionReceipt receipt;
        receipt.snapshot = planSnapshot(QStringLiteral("e5"), "Q:: A (cloud)\n");
        receipt.refreshLocalIndex = true;
        return receipt;
    };

    mkTypeAtNoteStart(pane, QStringLiteral("unsaved "));
    emitConflict();
    // Unsaved edits do not keep the dialog from opening. They are checked once a choice has been
    // made.
    ASSERT_NE(openDialog<MkCloudCardRatingConflictDialog>(), nullptr);
    EXPECT_EQ(openDialog<MkCloudCardRatingConflictDialog>()->windowTitle(), QStringLiteral("Resolve review conflict"));
    choose<MkCloudCardRatingConflictDialog>(MkCloudCardRatingConflictChoice::keepRating);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Save \"plan.md\" before resolving its review conflict.")});
    // The worker was not asked at all, so neither the pending rating nor the edits in the pane
    // were touched.
    EXPECT_EQ(resolved, 0);

}

TEST_F(MkCloudConflictTest, ACardRatingConflictOnACleanNoteResolvesAndRefreshesItsPane)
{
    startW1();
    MkDocumentPaneController &clean = openW1Note(kConflictPlanPath, kConflictPlanId, "Q:: A\n");
    fake().setCardRatingConflicts({ratingOnPlan(QStringLiteral("r-1"))});
    int resolved = 0;
    fake().cardRatingConflictResolver = [&](const MkCloudCardRatingConflict &,
                                            MkCloudCardRatingConflictResolution) {
        ++resolved;
        MkCloudCardRatingConflictResolutionReceipt receipt;
        receipt.snapshot = planSnapshot(QStringLiteral("e5"), "Q:: A (cloud)\n");
        receipt.refreshLocalIndex = true;
        return receipt;
    };
    emitConflict();
    choose<MkCloudCardRatingConflictDialog>(MkCloudCardRatingConflictChoice::keepRating);
    EXPECT_EQ(resolved, 1);
    EXPECT_EQ(fake().conflictResolutions(), QStringList {QStringLiteral("r-1:keepRating")});
    EXPECT_EQ(messages, QStringList {QStringLiteral("Your rating was applied to the current WebDAV card.")});
    // The clean pane shows the text of the receipt's snapshot, so it was reloaded without opening
    // another tab.
    EXPECT_EQ(textOf(clean), QStringLiteral("Q:: A (cloud)"));

    // A second conflict with a missing card, answered by the same resolver and receipt. The
    // different message below therefore follows from the choice, not from the receipt.
    fake().setCardRatingConflicts({ratingOnPlan(QStringLiteral("r-2"), true)});
    messages.clear();
    emitConflict();
    choose<MkCloudCardRatingConflictDialog>(MkCloudCardRatingConflictChoice::keepCloud);
    EXPECT_EQ(messages, QStringList {QStringLiteral("The WebDAV card schedule was kept.")});
}

TEST_F(MkCloudConflictTest, AFailingCardResolutionEndsTheSequenceWithAMessage)
{
    startW1();
    // Two conflicts are queued so that the test can tell whether the sequence goes on after a
    // failure.
    fake().setCardRatingConflicts({ratingOnPlan(QStringLiteral("r-1")), ratingOnPlan(QStringLiteral("r-2"))});
    fake().cardRatingConflictResolver = [](const MkCloudCardRatingConflict &,
                                           MkCloudCardRatingConflictResolution) -> MkCloudCardRatingConflictResolutionReceipt {
        throw MkCloudWorkspaceRuntimeException(QStringLiteral("offline"));
    };
    emitConflict();
    choose<MkCloudCardRatingConflictDialog>(MkCloudCardRatingConflictChoice::keepCloud);
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not resolve the review conflict for \"plan.md\".")});
    // The second conflict does not open its dialog: one failure ends the sequence instead of
    // leading from one failing question to the next.
    EXPECT_TRUE(openDialogs<MkCloudCardRatingConflictDialog>().isEmpty());
}
