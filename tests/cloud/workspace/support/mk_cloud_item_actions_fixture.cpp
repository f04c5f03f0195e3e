/*
 * Tests actions on cloud items that ask the user something, by answering their dialogs from a
 * timer. SetUp adds a visible page as the dialogs' context on top of the pane fixture's hooks, and
 * startIn brings the controller to a listed folder. answerDialogs then looks for dialogs under
 * that page at each tick and takes scripted answers in order, with pick() encoding a route through
 * the folder picker. Titles, label texts and surplus dialogs are kept for the test to check.
 */
#include "mk_cloud_item_actions_fixture.h"

// Folders ("1", "A") and ("2", "B") give "<pick>1/A|2/B"; an empty list gives "<pick>", which
// accepts the folder the picker starts in. Ids must contain neither '/' nor '|', and names no '|',
// or the route is split wrongly.
QString CloudItemActionsTest::pick(const QList<std::pair<QString, QString>> &folders)
{
    QStringList steps;
    for (const auto &[itemId, name] : folders) {
        steps.append(itemId + u'/' + name);
    }
    return QStringLiteral("<pick>") + steps.join(u'|');
}

void CloudItemActionsTest::SetUp()
{
    CloudActionsWithPanesTest::SetUp();
    page = std::make_unique<QWidget>();
    page->resize(600, 400);
    page->show();
    // A copy of the inherited hook is kept and called first; assigning over it alone would lose
    // the open controller it sets.
    const auto panes = customizeDependencies;
    customizeDependencies = [this, panes](MkCloudWorkspaceActionsDependencies &dependencies) {
        panes(dependencies);
        dependencies.currentContext = [this]() -> QObject * { return page.get(); };
        dependencies.openCreatedMarkdownFile = [this](MkCloudCachedFile file) -> QCoro::Task<void> {
            createdOpened.append(file);
            co_await open->openInActiveTab(file);
        };
    };
}

void CloudItemActionsTest::TearDown()
{
    // The actions use the page as their context, so it outlives the base teardown.
    CloudActionsWithPanesTest::TearDown();
    page.reset();
}

MkFakeCloudRuntimeClient &CloudItemActionsTest::startIn(
    const std::function<void(MkFakeCloudRuntimeClient &)> &fill, const QStringList &folder)
{
    build();
    activate(QStringLiteral("w1"));
    EXPECT_TRUE(mkWaitFor(actions->ensureCloudRuntime(workspace(QStringLiteral("w1")))));
    MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
    // The tree is filled before the session attaches, so the first listing already contains it.
    fill(fake);
    mkWaitFor(actions->controller().attachSession(session(), workspace(QStringLiteral("w1"))));
    for (const QString &name : folder) {
        // item() searches the current listing, so each folder must be open before the next name
        // can be found.
        mkWaitFor(actions->controller().openFolder(item(name)));
    }
    EXPECT_EQ(actions->controller().status(), MkCloudWorkspaceStatus::ready);
    return fake;
}

MkCloudProviderItem CloudItemActionsTest::item(const QString &name)
{
    for (const MkCloudProviderItem &listed : actions->controller().items()) {
        if (listed.name == name) {
            return listed;
        }
    }
    // Marks the test failed but does not stop it; the caller goes on with an empty item.
    ADD_FAILURE() << "no item " << name.toStdString();
    return {};
}

QStringList CloudItemActionsTest::listedNames()
{
    QStringList names;
    for (const MkCloudProviderItem &listed : actions->controller().items()) {
        names.append(listed.name);
    }
    return names;
}

// Only connects the timer: the caller has to start it, and the connection ends with it. Each tick
// handles at most one dialog and then returns, because a click may close or delete others in the
// list just fetched.
void CloudItemActionsTest::answerDialogs(QTimer &answerer, std::shared_ptr<QStringList> pending)
{
    // A dialog beyond the answers is cancelled and counted, so the test cannot hang on it.
    const auto next = [this, pending] {
        if (pending->isEmpty()) {
            ++unexpectedDialogs;
            return kCancel;
        }
        return pending->takeFirst();
    };
    QObject::connect(&answerer, &QTimer::timeout, [this, next] {
        for (QDialog *dialog : page->findChildren<QDialog *>()) {
            // An answered dialog can still be visible at the next tick; the mark keeps it from
            // using up a second answer.
            if (!dialog->isVisible() || dialog->property("answered").toBool()) {
                continue;
            }
            if (auto *picker = qobject_cast<MkCloudFolderPickerDialog *>(dialog)) {
                // No answer is taken while a folder is loading; a later tick tries again.
                if (picker->isLoading()) {
                    return;
                }
                // The picker takes one answer for its whole route, so the answer and remaining
                // steps are stored on the dialog between ticks.
                if (!picker->property("navigated").toBool()) {
                    picker->setProperty("navigated", true);
                    const QString answer = next();
                    picker->setProperty("answer", answer);
                    // The prefix is 6 characters long, so "<pick>1/A|2/B" leaves the steps "1/A"
                    // and "2/B".
                    picker->setProperty("steps", answer.startsWith(QStringLiteral("<pick>"))
                                                     ? answer.mid(6).split(u'|', Qt::SkipEmptyParts)
                                                     : QStringList());
                }
                QStringList steps = picker->property("steps").toStringList();
                if (!steps.isEmpty()) {
                    const QString step = steps.takeFirst();
                    picker->setProperty("steps", steps);
                    // Only the first slash separates id from name, so a name may contain slashes.
                    // One step is taken per tick, as the next folder has to load first.
                    picker->openFolder(step.section(u'/', 0, 0), step.section(u'/', 1));
                    return;
                }
                dialog->setProperty("answered", true);
                // Any answer without the prefix cancels the picker.
                if (picker->property("answer").toString().startsWith(QStringLiteral("<pick>"))) {
                    picker->useThisFolderButton()->click();
                } else {
                    picker->cancelButton()->click();
                }
                return;
            }
            if (auto *names = qobject_cast<FileNameDialog *>(dialog)) {
                dialog->setProperty("answered", true);
                // Runs while the dialog is still open and before its answer is taken, so the hook
                // can change the state the answer will meet.
                if (onNameDialog) {
                    onNameDialog();
                }
                dialogTitles.append(dialog->windowTitle());
                const QString answer = next();
                if (answer == kCancel) {
                    names->cancelButton()->click();
                } else {
                    names->nameField()->setText(answer);
                    names->confirmButton()->click();
                }
                return;
            }
            if (dialog->objectName() == QStringLiteral("deleteCloudItem")) {
                dialog->setProperty("answered", true);
                QStringList texts;
                for (QLabel *label : dialog->findChildren<QLabel *>()) {
                    texts.append(label->text());
                }
                dialogTexts.append(texts.join(u'\n'));
                const QString answer = next();
                // Only kYes confirms; every other answer, including the one for an exhausted list,
                // rejects the deletion.
                if (answer == kYes) {
                    dialog->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
                } else {
                    dialog->reject();
                }
                return;
            }
        }
    });
}
