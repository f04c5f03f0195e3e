#pragma once

#include "cloud/workspace/dialogs/mk_cloud_folder_picker_dialogs.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "mk_cloud_actions_with_panes_fixture.h"
#include "ui/controls/mk_file_name_dialog.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <utility>

// The cloud actions over the fake worker of "w1", real panes and a page that the operations'
// dialogs open on; the test answers those dialogs in order.
class CloudItemActionsTest : public CloudActionsWithPanesTest
{
protected:
    // Answers: a name for a name dialog, kYes or kNo for a confirmation, kCancel for any,
    // pick({{id, name}, ...}) for the folder picker, which opens those folders in turn (none:
    // its root).
    static inline const QString kYes = QStringLiteral("<yes>");
    static inline const QString kNo = QStringLiteral("<no>");
    static inline const QString kCancel = QStringLiteral("<cancel>");

    static QString pick(const QList<std::pair<QString, QString>> &folders = {})
    {
        QStringList steps;
        for (const auto &[itemId, name] : folders) {
            steps.append(itemId + u'/' + name);
        }
        return QStringLiteral("<pick>") + steps.join(u'|');
    }

    void SetUp() override
    {
        CloudActionsWithPanesTest::SetUp();
        page = std::make_unique<QWidget>();
        page->resize(600, 400);
        page->show();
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
    void TearDown() override
    {
        CloudActionsWithPanesTest::TearDown();
        page.reset();
    }

    // Builds, signs "w1" in, starts its worker with the tree, and lists `folder` in the controller.
    MkFakeCloudRuntimeClient &startIn(const std::function<void(MkFakeCloudRuntimeClient &)> &fill,
                                      const QStringList &folder = {})
    {
        build();
        activate(QStringLiteral("w1"));
        EXPECT_TRUE(mkWaitFor(actions->ensureCloudRuntime(workspace(QStringLiteral("w1")))));
        MkFakeCloudRuntimeClient &fake = lastRuntime().fake();
        fill(fake);
        mkWaitFor(actions->controller().attachSession(session(), workspace(QStringLiteral("w1"))));
        for (const QString &name : folder) {
            mkWaitFor(actions->controller().openFolder(item(name)));
        }
        EXPECT_EQ(actions->controller().status(), MkCloudWorkspaceStatus::ready);
        return fake;
    }
    // The controller's item of that name.
    MkCloudProviderItem item(const QString &name)
    {
        for (const MkCloudProviderItem &listed : actions->controller().items()) {
            if (listed.name == name) {
                return listed;
            }
        }
        ADD_FAILURE() << "no item " << name.toStdString();
        return {};
    }
    QStringList listedNames()
    {
        QStringList names;
        for (const MkCloudProviderItem &listed : actions->controller().items()) {
            names.append(listed.name);
        }
        return names;
    }

    // Runs the task while the dialogs it opens get the answers in order; records each dialog's
    // title and text.
    template <typename T>
    T answering(QStringList answers, QCoro::Task<T> task)
    {
        auto pending = std::make_shared<QStringList>(std::move(answers));
        QTimer answerer;
        answerer.setInterval(5);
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
                if (!dialog->isVisible() || dialog->property("answered").toBool()) {
                    continue;
                }
                if (auto *picker = qobject_cast<MkCloudFolderPickerDialog *>(dialog)) {
                    if (picker->isLoading()) {
                        return;
                    }
                    if (!picker->property("navigated").toBool()) {
                        picker->setProperty("navigated", true);
                        const QString answer = next();
                        picker->setProperty("answer", answer);
                        picker->setProperty("steps", answer.startsWith(QStringLiteral("<pick>"))
                                                         ? answer.mid(6).split(u'|', Qt::SkipEmptyParts)
                                                         : QStringList());
                    }
                    QStringList steps = picker->property("steps").toStringList();
                    if (!steps.isEmpty()) {
                        const QString step = steps.takeFirst();
                        picker->setProperty("steps", steps);
                        picker->openFolder(step.section(u'/', 0, 0), step.section(u'/', 1));
                        return;
                    }
                    dialog->setProperty("answered", true);
                    if (picker->property("answer").toString().startsWith(QStringLiteral("<pick>"))) {
                        picker->useThisFolderButton()->click();
                    } else {
                        picker->cancelButton()->click();
                    }
                    return;
                }
                if (auto *names = qobject_cast<FileNameDialog *>(dialog)) {
                    dialog->setProperty("answered", true);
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
                    if (answer == kYes) {
                        dialog->findChild<QPushButton *>(QStringLiteral("confirmDelete"))->click();
                    } else {
                        dialog->reject();
                    }
                    return;
                }
            }
        });
        answerer.start();
        if constexpr (std::is_void_v<T>) {
            mkWaitFor(std::move(task));
            EXPECT_TRUE(pending->isEmpty()) << "unanswered: " << pending->join(u',').toStdString();
        } else {
            T result = mkWaitFor(std::move(task));
            EXPECT_TRUE(pending->isEmpty()) << "unanswered: " << pending->join(u',').toStdString();
            return result;
        }
    }

    std::unique_ptr<QWidget> page;
    int unexpectedDialogs = 0;
    // Runs as each name dialog is answered.
    std::function<void()> onNameDialog;
    QStringList dialogTitles;
    QStringList dialogTexts;
    QList<MkCloudCachedFile> createdOpened;
};
