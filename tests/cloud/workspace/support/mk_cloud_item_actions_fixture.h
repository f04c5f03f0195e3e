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

    static QString pick(const QList<std::pair<QString, QString>> &folders = {});

    void SetUp() override;
    void TearDown() override;

    // Builds, signs "w1" in, starts its worker with the tree, and lists `folder` in the controller.
    MkFakeCloudRuntimeClient &startIn(const std::function<void(MkFakeCloudRuntimeClient &)> &fill,
                                      const QStringList &folder = {});
    // The controller's item of that name.
    MkCloudProviderItem item(const QString &name);
    QStringList listedNames();

    // Runs the task while the dialogs it opens get the answers in order; records each dialog's
    // title and text.
    template <typename T>
    T answering(QStringList answers, QCoro::Task<T> task)
    {
        auto pending = std::make_shared<QStringList>(std::move(answers));
        QTimer answerer;
        answerer.setInterval(5);
        answerDialogs(answerer, pending);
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

    // Answers each dialog that opens on the page, while `answerer` runs, with the next of `pending`.
    void answerDialogs(QTimer &answerer, std::shared_ptr<QStringList> pending);

    std::unique_ptr<QWidget> page;
    int unexpectedDialogs = 0;
    // Runs as each name dialog is answered.
    std::function<void()> onNameDialog;
    QStringList dialogTitles;
    QStringList dialogTexts;
    QList<MkCloudCachedFile> createdOpened;
};
