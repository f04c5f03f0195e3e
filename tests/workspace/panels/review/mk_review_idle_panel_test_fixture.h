/*
 * Puts an idle recall panel in a real window and reads back what it shows. A test builds its
 * inputs, passes them to show(), and then asks for section titles, counts, buttons or tree rows.
 * The readers search the panel's content anew on each call, by object name or by walking its
 * layout, so they see the state of that moment. Widget pointers from one read should not be kept
 * across another show(), which may replace the columns they belong to.
 */
#pragma once

#include "workspace/panels/review/mk_review_idle_panel.h"

#include "theme/mk_app_themes.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// A card of the note at `path`, new unless a due is given.
inline SrsCard mkRecallTestCard(const QString &path, qsizetype line, const QString &front,
                                std::optional<MkDateTime> due = std::nullopt)
{
    // Each card gets the same id, so cards made here differ by path, line, front and due alone.
    return SrsCard(QStringLiteral("id"), path, front, QString(), line, std::nullopt, 1, false,
                   false, ReviewSchedule(QStringLiteral("1.3"), due, std::nullopt, 0, {}));
}

// One row of the recall tree as shown, top to bottom.
struct MkShownRecallRow
{
    QString label;
    bool isFolder = false;
    QString total;
    QWidget *row = nullptr;
    // The file row's pointer handling; none for folders and rows that open nothing.
    QWidget *interaction = nullptr;

    // Needs `row` to be set. Gives null when no button below the row has that name.
    QToolButton *button(const QString &objectName) const
    {
        return row->findChild<QToolButton *>(objectName);
    }
};

// An idle recall panel in a shown window over a view model of its own.
class MkReviewIdlePanelTestBase : public testing::Test
{
protected:
    // The view context is on the window before the panel is created as its child, so a lookup made
    // while the panel is being built already finds it.
    MkReviewIdlePanelTestBase()
    {
        window.resize(360, 900);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        panel = new MkReviewIdlePanel(&window);
        layout->addWidget(panel);
        window.show();
        model.setLocalWorkspaces(QStringLiteral("ws"),
                                 {MkWorkspaceConfig(QStringLiteral("ws"), QStringLiteral("Root"),
                                                    root)});
    }
    ~MkReviewIdlePanelTestBase() override
    {
        // Members are destroyed after this body, so events still pending are delivered here while
        // the model, window and panel are alive.
        window.hide();
        QApplication::processEvents();
    }

    // Inputs of a local workspace at `root`, with the model.
    MkReviewIdlePanel::Inputs workspaceInputs() const
    {
        MkReviewIdlePanel::Inputs inputs;
        // The inputs want a mutable model while this helper is const. The cast is well defined
        // because the fixture object itself is not const.
        inputs.viewModel = const_cast<MkWorkspaceViewModel *>(&model);
        inputs.rootDirectory = root;
        return inputs;
    }

    void show(MkReviewIdlePanel::Inputs inputs)
    {
        panel->setInputs(std::move(inputs));
        settle();
    }

    // Lets the replaced columns go.
    static void settle()
    {
        // Without an outer event loop, processEvents() leaves DeferredDelete events waiting, and
        // widgets given to deleteLater() would still turn up in findChildren(). Sending them
        // second also catches deletions asked for while the first call ran.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    template <typename T>
    QList<T *> inContent(const QString &objectName) const
    {
        // Searches at every depth and returns matches in the order of the object tree, not by
        // position on screen.
        return panel->content()->findChildren<T *>(objectName);
    }

    // The section headers' titles, top to bottom.
    QStringList sectionTitles() const
    {
        QStringList titles;
        for (QWidget *header : inContent<QWidget>(QStringLiteral("recallSectionHeader"))) {
            titles.append(header->accessibleName());
        }
        return titles;
    }

    // Matches the accessible name exactly. The first match wins, and a missing section gives null.
    QWidget *sectionHeader(const QString &title) const
    {
        for (QWidget *header : inContent<QWidget>(QStringLiteral("recallSectionHeader"))) {
            if (header->accessibleName() == title) {
                return header;
            }
        }
        return nullptr;
    }

    QString sectionCounts(const QString &title) const
    {
        QWidget *header = sectionHeader(title);
        // A marker text makes a comparison with the expected counts fail readably when the section
        // is missing.
        if (header == nullptr) {
            return QStringLiteral("<no section>");
        }
        return header->findChild<MkElidedLabel *>(QStringLiteral("recallSectionCounts"))->text();
    }

    // Null means either that the section is missing or that it has no such button. A test for an
    // absent button should check the section as well.
    QToolButton *sectionButton(const QString &title, const QString &objectName) const
    {
        QWidget *header = sectionHeader(title);
        return header != nullptr ? header->findChild<QToolButton *>(objectName) : nullptr;
    }

    // Walks the column's layout items instead of searching the object tree, so the rows come in
    // layout order and deeper widgets are not taken for rows.
    QList<MkShownRecallRow> rows() const
    {
        QList<MkShownRecallRow> shown;
        QLayout *column = panel->content()->layout();
        for (int index = 0; index < column->count(); ++index) {
            QWidget *widget = column->itemAt(index)->widget();
            // Spacers and nested layouts are items without a widget.
            if (widget == nullptr) {
                continue;
            }
            MkShownRecallRow row;
            // A file row that reacts to the pointer sits inside a wrapper. The wrapper is kept as
            // `interaction`, and the search goes on with the row inside it.
            if (widget->objectName() == QStringLiteral("recallFileInteraction")) {
                row.interaction = widget;
                widget = widget->findChild<QWidget *>(QStringLiteral("recallFileRow"));
            }
            // Section headers and other widgets share this column and are dropped by name. The
            // null test covers a wrapper that has no row inside.
            if (widget == nullptr
                || (widget->objectName() != QStringLiteral("recallFileRow")
                    && widget->objectName() != QStringLiteral("recallFolderRow"))) {
                continue;
            }
            row.row = widget;
            row.isFolder = widget->objectName() == QStringLiteral("recallFolderRow");
            row.label = widget->findChild<MkElidedLabel *>()->text();
            row.total = widget->findChild<QLabel *>(QStringLiteral("recallRowTotal"))->text();
            shown.append(row);
        }
        return shown;
    }

    QStringList rowLabels() const
    {
        QStringList labels;
        for (const MkShownRecallRow &row : rows()) {
            labels.append(row.label);
        }
        return labels;
    }

    // Returns the first row with this label, so equal names in two folders cannot be told apart
    // here.
    std::optional<MkShownRecallRow> rowLabelled(const QString &label) const
    {
        for (const MkShownRecallRow &row : rows()) {
            if (row.label == label) {
                return row;
            }
        }
        return std::nullopt;
    }

    const QString root = QStringLiteral("/notes");
    QWidget window;
    MkWorkspaceViewModel model;
    // Owned by the window as its parent, so it is not deleted here.
    MkReviewIdlePanel *panel = nullptr;
};
