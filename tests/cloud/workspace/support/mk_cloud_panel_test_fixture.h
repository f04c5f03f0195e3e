#pragma once

#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "mk_cloud_browsing_test_fixture.h"

#include "ui/controls/mk_popup_menu.h"
#include "workspace/panels/mk_folder_panel_header.h"

#include <QAction>
#include <QListView>
#include <QTest>

#include <memory>
#include <utility>

// The cloud folder panel, shown offscreen, over the browsing fixture's actions.
class CloudPanelTest : public CloudBrowsingTest
{
protected:
    void TearDown() override
    {
        panel.reset();
        CloudBrowsingTest::TearDown();
    }

    MkCloudFolderPanel &showPanel(const QString &workspaceId = QStringLiteral("w1"))
    {
        if (!panel) {
            panel = std::make_unique<MkCloudFolderPanel>();
            panel->resize(280, 520);
        }
        MkCloudFolderPanel::Inputs inputs;
        inputs.workspace = workspace(workspaceId);
        inputs.actions = actions.get();
        inputs.recallPath = [this](QString path, bool isFolder) -> QCoro::Task<void> {
            recalls.append({path, isFolder});
            co_return;
        };
        panel->setInputs(std::move(inputs));
        panel->show();
        mkSettleEvents();
        return *panel;
    }
    void clickRow(const QString &name, Qt::MouseButton button = Qt::LeftButton)
    {
        const QRect row = panel->rowRect(name);
        ASSERT_TRUE(row.isValid()) << name.toStdString();
        QTest::mouseClick(panel->list()->viewport(), button, {}, row.center());
        mkSettleEvents();
    }
    void press(Qt::Key key)
    {
        QTest::keyClick(panel->list(), key);
        mkSettleEvents();
    }

    // The entries' values in order, "-" for a divider and a trailing " (off)" when disabled.
    static QStringList menuEntries(const MkPopupMenu &menu)
    {
        QStringList entries;
        for (const QAction *action : menu.actions()) {
            if (!action->data().isValid()) {
                entries.append(QStringLiteral("-"));
            } else {
                entries.append(action->data().toString()
                               + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
            }
        }
        return entries;
    }
    QStringList itemMenu(int row) const
    {
        MkPopupMenu menu;
        panel->populateItemContextMenu(menu, row);
        return menuEntries(menu);
    }
    QStringList moreOptions() const
    {
        MkPopupMenu menu;
        panel->header()->populateMoreOptionsMenu(menu);
        return menuEntries(menu);
    }
    // The controller loses its session and drops out of ready in its folder.
    void disconnectController()
    {
        clock.advanceMicroseconds(2LL * 3600 * 1'000'000);
        mkWaitFor(controller().openFolderPath(controller().locations()));
        mkSettleEvents();
    }

    std::unique_ptr<MkCloudFolderPanel> panel;
    QList<std::pair<QString, bool>> recalls;
};
