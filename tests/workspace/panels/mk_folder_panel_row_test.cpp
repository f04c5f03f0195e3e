/*
 * Checks how rows of the workspace panels are drawn and how they react to the pointer. Colours are
 * tested in two ways: by asking lookFor for the look of a given state, and by painting a row into
 * an image and examining its pixels. Item roles in a small model supply the state for the painted
 * rows. The last tests cover the placeholder and the two tree row widgets, where the question is
 * which of two nested widgets receives a tap.
 */
#include "workspace/panels/mk_folder_panel_row.h"

#include "theme/mk_app_themes.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/helpers/mk_workspace_tree_row_interaction.h"
#include "workspace/helpers/mk_workspace_tree_row_label_target.h"
#include "workspace/panels/mk_folder_panel_placeholder.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QImage>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStandardItemModel>

namespace {

// Sets up a plain list view with its own model, so the row drawing can be tested without the
// folder panel.
class MkFolderPanelRowTest : public MkWorkspaceWidgetTest
{
protected:
    MkFolderPanelRowTest()
    {
        list = new QListView(&window);
        layout->addWidget(list);
        list->setModel(&model);
        row.attach(list);
    }

    // Marks each row as clickable, even an unavailable one, so a missing hand cursor must come
    // from the unavailable role. The model owns the item once it is appended; the returned pointer
    // is for setting further roles.
    QStandardItem *addRow(const QString &label, bool unavailable = false, bool busy = false)
    {
        auto *item = new QStandardItem(label);
        item->setData(QStringLiteral("folder"), MkFolderPanelRow::iconNameRole);
        item->setData(unavailable, MkFolderPanelRow::unavailableRole);
        item->setData(busy, MkFolderPanelRow::busyRole);
        item->setData(true, MkFolderPanelRow::clickableRole);
        model.appendRow(item);
        return item;
    }

    // The row drawn on its own into a white image.
    QImage render(const QModelIndex &index)
    {
        QImage image(200, MkFolderPanelRow::kHeight, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        // Takes palette, font and state from the viewport. The rectangle is set afterwards,
        // because initFrom also fills in the widget's own.
        option.initFrom(list->viewport());
        option.rect = image.rect();
        option.widget = list->viewport();
        row.paint(&painter, option, index);
        return image;
    }

    // Counts the pixels in the area that differ from the colour by less than 40 in each channel,
    // which leaves room for softened edges. The loops include bottom() and right(), as these are
    // the last pixels inside a QRect.
    static int countColor(const QImage &image, const QRect &area, const QColor &color)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (qAbs(pixel.red() - color.red()) < 40 && qAbs(pixel.green() - color.green()) < 40
                    && qAbs(pixel.blue() - color.blue()) < 40) {
                    ++count;
                }
            }
        }
        return count;
    }

    const MkThemeData &theme() const { return MkViewContext::themeOf(list); }

    QStandardItemModel model;
    QListView *list = nullptr;
    MkFolderPanelRow row;
};

TEST_F(MkFolderPanelRowTest, EachStateHasItsColours)
{
    const QColor blue = QColor::fromRgba(MkFolderPanelRow::kHoveredColor);
    QColor softer = mkColor(theme().colorScheme.onSurface);
    softer.setAlphaF(0.58);
    QColor dimmed = mkColor(theme().colorScheme.onSurfaceVariant);
    dimmed.setAlphaF(0.40);
    // An invalid QColor() means that the look sets no colour of its own and leaves the default in
    // place.
    struct Case
    {
        const char *name;
        MkFolderPanelRow::State state;
        QColor background;
        QColor color;
        bool underlined;
    };
    // The combined states show which one wins: unavailable beats hovered, and selected beats
    // muted. Hovering changes the look only if the row is clickable.
    const QList<Case> cases = {
        {"plain", {}, QColor(), QColor(), false},
        {"hovered", {.hovered = true, .clickable = true}, QColor(), blue, true},
        {"hovered but not clickable", {.hovered = true}, QColor(), QColor(), false},
        {"hovered and unavailable", {.hovered = true, .unavailable = true, .clickable = true},
         QColor(), dimmed, false},
        {"muted", {.muted = true}, QColor(), softer, false},
        {"selected and muted", {.selected = true, .muted = true},
         QColor::fromRgba(0xFFE0E0E0), QColor(), false},
    };
    for (const Case &entry : cases) {
        const MkFolderPanelRow::Look look = MkFolderPanelRow::lookFor(entry.state, theme());
        EXPECT_EQ(look.background, entry.background) << entry.name;
        EXPECT_EQ(look.labelColor, entry.color) << entry.name;
        EXPECT_EQ(look.iconColor, entry.color) << entry.name;
        EXPECT_EQ(look.underlined, entry.underlined) << entry.name;
    }
}

// The selected row stays readable in both themes: its background lies far from the text drawn
// on it.
TEST_F(MkFolderPanelRowTest, TheSelectedRowIsReadableInEachTheme)
{
    for (const MkThemeData &each : {buildLightTheme(QLocale()), buildBlackTheme(QLocale())}) {
        SCOPED_TRACE(each.brightness == MkBrightness::dark ? "black" : "light");
        const MkFolderPanelRow::Look look = MkFolderPanelRow::lookFor({.selected = true}, each);
        ASSERT_TRUE(look.background.isValid());
        // No label colour is set, so the text is drawn in onSurface, which is why the distance is
        // measured from that colour.
        EXPECT_FALSE(look.labelColor.isValid()) << "the theme's own text colour";
        const QColor text = mkColor(each.colorScheme.onSurface);
        // Lightness runs from 0 to 255. A background of 0xFFE0E0E0 has lightness 224, so text on
        // it would have to stay below 74.
        EXPECT_GT(std::abs(look.background.lightness() - text.lightness()), 150);
    }
    EXPECT_EQ(MkFolderPanelRow::lookFor({.selected = true}, buildLightTheme(QLocale())).background,
              QColor::fromRgba(MkFolderPanelRow::kSelectedBackground));
}

TEST_F(MkFolderPanelRowTest, ABusyRowShowsASpinnerInPlaceOfItsIcon)
{
    addRow(QStringLiteral("idle"));
    addRow(QStringLiteral("busy"), false, true);
    showWindow();
    // The 16 by 16 square that icon and spinner share, centred in the height of the row.
    const QRect slot(MkFolderPanelRow::kInset, (MkFolderPanelRow::kHeight - 16) / 2, 16, 16);
    const QColor primary = mkColor(theme().colorScheme.primary);
    const QColor iconColor = mkColor(theme().colorScheme.onSurfaceVariant);
    const QImage idle = render(model.index(0, 0));
    const QImage busy = render(model.index(1, 0));
    // The idle row has no pixel of the primary colour here, so those found in the busy row must
    // belong to the spinner.
    EXPECT_EQ(countColor(idle, slot, primary), 0);
    EXPECT_GT(countColor(idle, slot, iconColor), 10);
    EXPECT_GT(countColor(busy, slot, primary), 10);
    EXPECT_TRUE(MkFolderPanelRow::lookFor({.busy = true}, theme()).spinner);
}

TEST_F(MkFolderPanelRowTest, ASelectedMutedRowHasDefaultColoursOnGrey)
{
    QStandardItem *item = addRow(QStringLiteral("notes.txt"));
    item->setData(true, MkFolderPanelRow::mutedRole);
    item->setData(true, MkFolderPanelRow::selectedRole);
    showWindow();
    const QImage image = render(item->index());
    // A pixel close to the corner shows the bare background of the row.
    EXPECT_EQ(image.pixelColor(2, 2), QColor::fromRgba(0xFFE0E0E0));
    // The label is drawn in the full on-surface colour, not the softer one.
    const QColor onSurface = mkColor(theme().colorScheme.onSurface);
    // The label begins 24 pixels after the inset: 16 for the icon and 8 more.
    const QRect label(MkFolderPanelRow::kInset + 24, 4, 120, 28);
    // Looks for the darkest pixel, since the edges of letters blend with the background and only
    // their core has the full colour.
    int darkest = 255;
    for (int y = label.top(); y <= label.bottom(); ++y) {
        for (int x = label.left(); x <= label.right(); ++x) {
            darkest = std::min(darkest, image.pixelColor(x, y).value());
        }
    }
    // The softer colour would fail here: with an onSurface value of 0, an alpha of 0.58 over grey
    // 224 gives about 94, well above the limit of 40.
    EXPECT_LE(darkest, onSurface.value() + 40);
}

TEST_F(MkFolderPanelRowTest, HoveringAClickableRowShowsTheHandButAnUnavailableOneDoesNot)
{
    addRow(QStringLiteral("open"));
    addRow(QStringLiteral("unavailable"), true);
    showWindow();
    const QPoint first = list->visualRect(model.index(0, 0)).center();
    const QPoint second = list->visualRect(model.index(1, 0)).center();
    QTest::mouseMove(list->viewport(), first);
    settleEvents();
    EXPECT_EQ(row.hoveredIndex(), QPersistentModelIndex(model.index(0, 0)));
    EXPECT_EQ(list->viewport()->cursor().shape(), Qt::PointingHandCursor);

    QTest::mouseMove(list->viewport(), second);
    settleEvents();
    // The unavailable row still counts as hovered; only the hand cursor and the underline are
    // withheld.
    EXPECT_EQ(row.hoveredIndex(), QPersistentModelIndex(model.index(1, 0)));
    EXPECT_NE(list->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // Goes through stateOf, so the reading of the item's roles is tested together with the look.
    const MkFolderPanelRow::Look look =
        MkFolderPanelRow::lookFor(MkFolderPanelRow::stateOf(model.index(1, 0), true), theme());
    EXPECT_FALSE(look.underlined);
    EXPECT_EQ(list->visualRect(model.index(1, 0)).height(), MkFolderPanelRow::kHeight);
}

TEST_F(MkFolderPanelRowTest, ThePlaceholderShowsItsIconAndMessage)
{
    auto *placeholder = new MkFolderPanelPlaceholder(&window);
    layout->addWidget(placeholder);
    // The message contains markup to show that it is kept as given and not altered.
    placeholder->setContent(QStringLiteral("folder"), QStringLiteral("No <b>files</b>"));
    showWindow();
    EXPECT_EQ(placeholder->message(), QStringLiteral("No <b>files</b>"));
    EXPECT_FALSE(placeholder->iconLabel()->pixmap().isNull());
    EXPECT_EQ(placeholder->iconLabel()->size(), QSize(28, 28));
}

TEST_F(MkFolderPanelRowTest, ATreeRowTakesTapsOnItsEmptyParts)
{
    int taps = 0;
    QList<QPoint> secondary;
    auto *label = new QLabel(QStringLiteral("name"));
    auto *rowView = new WorkspaceTreeRowInteraction(
        label, [&taps] { ++taps; }, [&secondary](const QPoint &at) { secondary.append(at); },
        &window);
    rowView->setFixedHeight(36);
    layout->addWidget(rowView);
    showWindow();
    // Five pixels from the right edge, far from the short label at the other end.
    const QPoint empty(rowView->width() - 5, 18);
    QTest::mouseClick(rowView, Qt::LeftButton, {}, empty);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(2, label->height() / 2));
    // One tap on the empty part and one on the label: both count as taps on the row.
    EXPECT_EQ(taps, 2);
    QTest::mouseClick(rowView, Qt::RightButton, {}, empty);
    ASSERT_EQ(secondary.size(), 1);
    // The callback receives a global position, so a menu could be placed there directly.
    EXPECT_EQ(secondary.constFirst(), rowView->mapToGlobal(empty));

    // Without a secondary action the gesture is left to the views around.
    rowView->setOnSecondaryTap({});
    QTest::mouseClick(rowView, Qt::RightButton, {}, empty);
    EXPECT_EQ(secondary.size(), 1);
}

TEST_F(MkFolderPanelRowTest, ALabelTargetHoversAndTapsOnlyOverItsLabel)
{
    int labelTaps = 0;
    int rowTaps = 0;
    QList<bool> builtHovered;
    // The second function builds the label for a given hover state. Recording its argument shows
    // when the label was built again and for which state.
    auto *target = new WorkspaceTreeRowLabelTarget(
        [&labelTaps] { ++labelTaps; },
        [&builtHovered](QWidget *, bool hovered) {
            builtHovered.append(hovered);
            auto *text = new QLabel(QStringLiteral("label"));
            // The fixed width leaves free space in the target to the right of the label, which the
            // test needs for its second point.
            text->setFixedWidth(60);
            return text;
        });
    auto *rowView = new WorkspaceTreeRowInteraction(target, [&rowTaps] { ++rowTaps; }, {}, &window);
    rowView->setFixedHeight(36);
    layout->addWidget(rowView);
    showWindow();
    ASSERT_NE(target->label(), nullptr);
    // Keeps a copy of the area, because hovering builds a new label in place of this one.
    const QRect labelArea = target->label()->geometry();
    EXPECT_EQ(labelArea.left(), 0);
    const QPoint onLabel = labelArea.center();
    const QPoint beside(labelArea.right() + 40, labelArea.center().y());
    // Makes sure that the point is still inside the target, so a tap there tests the target's free
    // space and not the row around it.
    ASSERT_LT(beside.x(), target->width());

    QTest::mouseMove(target, onLabel);
    settleEvents();
    EXPECT_TRUE(target->isHovered());
    EXPECT_EQ(target->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(builtHovered.constLast(), true);
    QTest::mouseMove(target, beside);
    settleEvents();
    EXPECT_FALSE(target->isHovered());
    EXPECT_EQ(builtHovered.constLast(), false);

    // A tap on the label is used up by the target, so the row does not count it as well.
    QTest::mouseClick(target, Qt::LeftButton, {}, onLabel);
    EXPECT_EQ(labelTaps, 1);
    EXPECT_EQ(rowTaps, 0);
    // Beside the label the target lets the tap through, and the row around it takes it.
    QTest::mouseClick(target, Qt::LeftButton, {}, beside);
    EXPECT_EQ(labelTaps, 1);
    EXPECT_EQ(rowTaps, 1);
}

} // namespace
