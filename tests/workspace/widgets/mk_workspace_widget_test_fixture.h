/*
 * Gives widget tests a 640 by 400 window with a light English theme and animations off, together
 * with helpers for files, panes, events and popup menus. The layout has no margins, so a widget
 * that fills it starts at the window's own edge. A test adds its widgets first and then calls
 * showWindow(), which waits for the window and lets the layout settle before positions are read.
 */
#pragma once

#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/backing/mk_open_document_status.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "foundation/mk_async.h"
#include "theme/mk_app_themes.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A window with a view context and panes over real files, for the workspace's views.
class MkWorkspaceWidgetTest : public testing::Test
{
protected:
    MkWorkspaceWidgetTest()
    {
        window.resize(640, 400);
        context = MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))),
                                         false);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    ~MkWorkspaceWidgetTest() override
    {
        // Members are destroyed only after this body, so the hide and other events still posted
        // are delivered while the window and panes exist.
        window.hide();
        QApplication::processEvents();
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // EXPECT is used because ASSERT would need a function that returns void. A file of the
        // same name is replaced, and QFile closes it on return, so the bytes are written before a
        // caller opens the path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // A pane showing a new file of that name.
    MkDocumentPaneController *openPane(const QString &name, const QByteArray &text = "Some text")
    {
        auto pane = std::make_unique<MkDocumentPaneController>(services);
        mkWaitFor(pane->openMarkdownFileAtPath(writeFile(name, text)));
        // The fixture owns the pane. The returned pointer stays valid when the vector grows, since
        // only the unique_ptr moves.
        panes.push_back(std::move(pane));
        return panes.back().get();
    }

    static QList<MkOpenDocumentStatus> statuses(const QList<MkDocumentPaneController *> &list,
                                                const MkDocumentPaneController *active)
    {
        QList<MkOpenDocumentStatus> result;
        for (MkDocumentPaneController *pane : list) {
            result.append({pane, pane->title(), pane == active});
        }
        return result;
    }

    void showWindow()
    {
        window.show();
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settleEvents();
    }

    // Lets posted events, paints and the callbacks after a frame run.
    static void settleEvents()
    {
        // Handling one event can post another, such as a layout that asks for a paint, hence
        // several rounds. Deferred deletes are sent explicitly because processEvents() alone may
        // leave them waiting.
        for (int round = 0; round < 4; ++round) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The labels of a menu's entries ("-" for a divider), with "(off)" after a disabled one.
    static QStringList menuLabels(const MkPopupMenu &menu)
    {
        QStringList labels;
        for (QAction *action : menu.actions()) {
            // An action counts as an entry only if it carries an item view; everything else
            // becomes "-". A menu may read "Copy", "-", "Paste (off)".
            auto *widgetAction = qobject_cast<QWidgetAction *>(action);
            auto *view = widgetAction != nullptr
                             ? qobject_cast<MkPopupMenuItemView *>(widgetAction->defaultWidget())
                             : nullptr;
            if (view == nullptr) {
                labels.append(QStringLiteral("-"));
                continue;
            }
            labels.append(view->label()->text()
                          + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        }
        return labels;
    }

    // Runs `whileOpen` with the popup menu once it is open; it should choose or dismiss.
    static void whenMenuOpens(std::function<void(MkPopupMenu &)> whileOpen)
    {
        // Call this before the code that opens the menu: the timer polls from the event loop,
        // including the nested one of a blocking exec().
        auto *timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [timer, whileOpen] {
            auto *menu = qobject_cast<MkPopupMenu *>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible()) {
                return;
            }
            // Stopped before the callback, which may run events itself and would otherwise be
            // entered again. The timer is deleted later because its own signal is still running.
            timer->stop();
            timer->deleteLater();
            whileOpen(*menu);
            // The menu is read again here, so whileOpen must not delete it. Closing it lets a
            // blocking exec() return even if the callback did nothing.
            if (menu->isVisible()) {
                menu->close();
            }
        });
        timer->start();
    }

    // Destruction runs from the last member to the first: the window and its widgets go before the
    // panes they may show, then the services the panes were built with, and the folder last.
    QTemporaryDir folder;
    MkEditorServices services;
    std::vector<std::unique_ptr<MkDocumentPaneController>> panes;
    QWidget window;
    MkViewContext *context = nullptr;
    QVBoxLayout *layout = nullptr;
};
