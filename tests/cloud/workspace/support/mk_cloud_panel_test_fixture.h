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
    void TearDown() override;

    MkCloudFolderPanel &showPanel(const QString &workspaceId = QStringLiteral("w1"));
    void clickRow(const QString &name, Qt::MouseButton button = Qt::LeftButton);
    void press(Qt::Key key);

    // The entries' values in order, "-" for a divider and a trailing " (off)" when disabled.
    static QStringList menuEntries(const MkPopupMenu &menu);
    QStringList itemMenu(int row) const;
    QStringList moreOptions() const;
    // The controller loses its session and drops out of ready in its folder.
    void disconnectController();

    std::unique_ptr<MkCloudFolderPanel> panel;
    QList<std::pair<QString, bool>> recalls;
};
