/*
 * Drives a cloud folder panel in tests: builds it on first use, hands it a workspace, the actions
 * and a recall callback, then sends it mouse and key events and reads its menus back as strings.
 * The click, key and menu helpers dereference the panel, so showPanel has to run first.
 */
#include "mk_cloud_panel_test_fixture.h"

void CloudPanelTest::TearDown()
{
    // The panel was given the raw pointer from actions.get() and a callback on this fixture, so it
    // goes before the base teardown.
    panel.reset();
    CloudBrowsingTest::TearDown();
}

MkCloudFolderPanel &CloudPanelTest::showPanel(const QString &workspaceId)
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

void CloudPanelTest::clickRow(const QString &name, Qt::MouseButton button)
{
    const QRect row = panel->rowRect(name);
    // The assertion leaves only this helper; the calling test carries on after the failure.
    ASSERT_TRUE(row.isValid()) << name.toStdString();
    QTest::mouseClick(panel->list()->viewport(), button, {}, row.center());
    mkSettleEvents();
}

void CloudPanelTest::press(Qt::Key key)
{
    QTest::keyClick(panel->list(), key);
    mkSettleEvents();
}

QStringList CloudPanelTest::menuEntries(const MkPopupMenu &menu)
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

QStringList CloudPanelTest::itemMenu(int row) const
{
    MkPopupMenu menu;
    panel->populateItemContextMenu(menu, row);
    return menuEntries(menu);
}

QStringList CloudPanelTest::moreOptions() const
{
    MkPopupMenu menu;
    panel->header()->populateMoreOptionsMenu(menu);
    return menuEntries(menu);
}

void CloudPanelTest::disconnectController()
{
    // 2 * 3600 * 1'000'000 is 7'200'000'000 microseconds, too large for 32 bits, hence the LL.
    clock.advanceMicroseconds(2LL * 3600 * 1'000'000);
    mkWaitFor(controller().openFolderPath(controller().locations()));
    mkSettleEvents();
}
