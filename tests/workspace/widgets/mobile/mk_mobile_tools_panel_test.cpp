/*
 * Drives a MobileToolsPanel through its inputs and checks which rows and buttons it builds, how it
 * lays them out and paints them, and which callbacks a click reaches. The fixture puts one panel
 * at the bottom of a window, and its callbacks append a word to one shared list, so a test can
 * compare the order of clicks with the order of calls. Document actions come either from a
 * scripted resolver or from the real Markdown action set. Inputs must be set before buttons are
 * looked up, and looked up again after they are set anew.
 */
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"

#include "editor/doc_type/mk_doc_action_set.h"
#include "editor/doc_type/mk_md_doc_actions.h"
#include "ui/appearance/mk_theme_palette.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"
#include "workspace/widgets/mobile/mk_mobile_dial_test_host.h"
#include "workspace/widgets/mobile/mk_mobile_test_doc_actions.h"

#include <QImage>
#include <QScrollArea>

namespace {

using RowKind = MobileToolsPanel::RowKind;

class MobileToolsPanelTest : public MkWorkspaceWidgetTest
{
protected:
    MobileToolsPanelTest()
    {
        window.resize(480, 800);
        panel = new MobileToolsPanel(&window);
        // The stretch goes in ahead of the panel, so spare height gathers above it and the panel
        // sits at the bottom edge.
        layout->addStretch();
        layout->addWidget(panel);
    }

    // Inputs that record every action into `calls`.
    MobileToolsPanel::Inputs recordingInputs()
    {
        MobileToolsPanel::Inputs inputs;
        inputs.height = 280;
        inputs.onInsertSymbol = [this](const QString &text) {
            calls.append(QStringLiteral("symbol:") + text);
        };
        inputs.onInsertDate = [this] { calls.append(QStringLiteral("date")); };
        inputs.onInsertTime = [this] { calls.append(QStringLiteral("time")); };
        inputs.resolveDocAction = actions.resolver();
        // The panel calls this after a document action has run, so "close" in `calls` separates an
        // action that was carried out from one that was refused or disabled.
        inputs.onToggleToolsPanel = [this] { calls.append(QStringLiteral("close")); };
        return inputs;
    }

    // Takes the text from each button's inputs and keeps the order of the list, so one comparison
    // checks both the set of buttons and their order.
    static QStringList tooltipsOf(const QList<MobileActionButton *> &buttons)
    {
        QStringList tooltips;
        for (MobileActionButton *button : buttons) {
            tooltips.append(button->inputs().tooltip);
        }
        return tooltips;
    }

    MobileToolsPanel *panel = nullptr;
    ScriptedDocActions actions;
    QStringList calls;
};

TEST_F(MobileToolsPanelTest, SymbolButtonsInsertTheirOpeningCharacter)
{
    panel->setInputs(recordingInputs());
    showWindow();
    const QList<MobileActionButton *> symbols = panel->buttonsOf(RowKind::symbols);
    QStringList labels;
    for (MobileActionButton *button : symbols) {
        // The label is dereferenced without a check, so the loop relies on every symbol button
        // having a text label.
        labels.append(*button->inputs().label);
    }
    EXPECT_EQ(labels, (QStringList{"`", "[]", "()", "$", "*", "_", "~", "#", "{}"}));
    EXPECT_EQ(tooltipsOf(symbols),
              (QStringList{"Backtick", "Brackets", "Parentheses", "Dollar sign", "Asterisk",
                           "Underscore", "Tilde", "Hash", "Braces"}));

    // The click order differs from the row order. A label may show a pair while only its first
    // half is inserted: "[]" gives "symbol:[".
    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Brackets")), Qt::LeftButton);
    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Braces")), Qt::LeftButton);
    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Dollar sign")), Qt::LeftButton);
    // The panel leaves closing to whoever gave the action.
    EXPECT_EQ(calls, (QStringList{"symbol:[", "symbol:{", "symbol:$"}));
}

TEST_F(MobileToolsPanelTest, WithoutInlineOrBlockActionsOnlyTheSymbolAndInsertionRowsShow)
{
    // Just two insertion actions resolve. With no inline or block action to show, those two rows
    // must vanish as a whole instead of staying as empty strips.
    actions.add(MkDocActionId::insertTable);
    actions.add(MkDocActionId::insertDivider);
    MobileToolsPanel::Inputs inputs = recordingInputs();
    // Each of these callbacks brings its own button. The photo callback stays unset, which is why
    // no "Camera" appears between the image and record buttons.
    inputs.onInsertImage = [this] { calls.append(QStringLiteral("image")); };
    inputs.onRecordAudio = [this] { calls.append(QStringLiteral("record")); };
    inputs.onAddToDaily = [this] { calls.append(QStringLiteral("daily")); };
    panel->setInputs(inputs);
    showWindow();

    EXPECT_EQ(panel->rowKinds(), (QList<RowKind>{RowKind::symbols, RowKind::insertion}));
    EXPECT_EQ(tooltipsOf(panel->buttonsOf(RowKind::insertion)),
              (QStringList{"Date", "Time", "Image from gallery or folder", "Record",
                           "Insert table", "Insert divider", "Add to daily"}));
}

TEST_F(MobileToolsPanelTest, TheInsertionRowFollowsTheGivenActionsAndTheirOrder)
{
    // Added with the scratch board first and the divider last, yet the row puts its other buttons
    // between and around them: scratch follows "Time", and the tables come after the media
    // buttons.
    for (MkDocActionId id : {MkDocActionId::insertScratchBoard, MkDocActionId::insertTable,
                             MkDocActionId::insertTableOfContents, MkDocActionId::insertDivider}) {
        actions.add(id);
    }
    MobileToolsPanel::Inputs inputs = recordingInputs();
    // Empty callbacks are enough here, because their mere presence decides whether the button is
    // built and none of them is clicked.
    inputs.onInsertPhoto = [] {};
    inputs.onInsertImage = [] {};
    inputs.onRecordAudio = [] {};
    inputs.onAddToDaily = [] {};
    panel->setInputs(inputs);
    EXPECT_EQ(tooltipsOf(panel->buttonsOf(RowKind::insertion)),
              (QStringList{"Date", "Time", "Scratch", "Image from gallery or folder", "Camera",
                           "Record", "Insert table", "Insert table of contents",
                           "Insert divider", "Add to daily"}));

    for (MobileActionButton *button : panel->buttonsOf(RowKind::insertion)) {
        EXPECT_TRUE(mkDrawsGlyphOrLabel(*button)) << qPrintable(button->inputs().tooltip);
    }

    // The same panel gets inputs without the four optional callbacks. The row shrinks from ten
    // buttons to six, so nothing from the earlier build may linger.
    panel->setInputs(recordingInputs());
    EXPECT_EQ(tooltipsOf(panel->buttonsOf(RowKind::insertion)),
              (QStringList{"Date", "Time", "Scratch", "Insert table", "Insert table of contents",
                           "Insert divider"}));
    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Date")), Qt::LeftButton);
    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Time")), Qt::LeftButton);
    EXPECT_EQ(calls, (QStringList{"date", "time"}));
}

TEST_F(MobileToolsPanelTest, MarkdownActionsInViewModeShowDisabledAndInEditModeRun)
{
    const MkDocActionSet markdown = mkMdDocActions();
    RecordingDocActionContext reading(false);
    const MkDocActionResolver readingResolver = markdown.resolverFor(reading);
    MobileToolsPanel::Inputs inputs = recordingInputs();
    // Adapts the Markdown resolver, which takes a second argument, to the panel's one-argument
    // form. The resolver is captured by reference and must stay alive while the panel can still
    // call it.
    inputs.resolveDocAction = [&readingResolver](MkDocActionId id) {
        return readingResolver(id, std::nullopt);
    };
    panel->setInputs(inputs);
    showWindow();

    // An action that resolves but cannot run still gets its button, so all four rows show in view
    // mode.
    EXPECT_EQ(panel->rowKinds(), (QList<RowKind>{RowKind::symbols, RowKind::inlineFormatting,
                                                 RowKind::blocks, RowKind::insertion}));
    EXPECT_EQ(tooltipsOf(panel->buttonsOf(RowKind::blocks)),
              (QStringList{"Heading 1", "Heading 2", "Heading 3", "Bulleted list",
                           "Numbered list", "Task list", "Decrease block level",
                           "Increase block level"}));
    for (RowKind kind : panel->rowKinds()) {
        for (MobileActionButton *button : panel->buttonsOf(kind)) {
            EXPECT_TRUE(mkDrawsGlyphOrLabel(*button)) << qPrintable(button->inputs().tooltip);
        }
    }
    MobileActionButton *bold = panel->buttonWithTooltip(QStringLiteral("Bold"));
    ASSERT_NE(bold, nullptr);
    EXPECT_FALSE(bold->hasAction());
    EXPECT_DOUBLE_EQ(bold->drawnOpacity(), 0.38);
    // A click on the disabled button must neither run a command nor close the panel. The second
    // half is proved at the end, where `calls` holds a single "close" that belongs to the edit
    // mode click.
    QTest::mouseClick(bold, Qt::LeftButton);
    EXPECT_EQ(reading.commands, 0);

    RecordingDocActionContext editing(true);
    const MkDocActionResolver editingResolver = markdown.resolverFor(editing);
    inputs.resolveDocAction = [&editingResolver](MkDocActionId id) {
        return editingResolver(id, std::nullopt);
    };
    panel->setInputs(inputs);
    // Looked up again because new inputs may have replaced the button the old pointer refers to.
    bold = panel->buttonWithTooltip(QStringLiteral("Bold"));
    ASSERT_TRUE(bold->hasAction());
    QTest::mouseClick(bold, Qt::LeftButton);
    EXPECT_EQ(editing.commands, 1);
    EXPECT_EQ(calls, (QStringList{"close"}));
}

TEST_F(MobileToolsPanelTest, AnInvocationThatAnswersFalseLeavesThePanelOpen)
{
    // The last argument is the answer the invocation gives: Bold runs and answers false, Italic
    // runs and answers true.
    const auto refused = actions.add(MkDocActionId::bold, true, false);
    const auto accepted = actions.add(MkDocActionId::italic, true, true);
    panel->setInputs(recordingInputs());
    showWindow();
    // The other inline buttons are left out: their actions do not resolve.
    EXPECT_EQ(tooltipsOf(panel->buttonsOf(RowKind::inlineFormatting)),
              (QStringList{"Bold", "Italic"}));

    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Bold")), Qt::LeftButton);
    // The action was really invoked, so the missing "close" comes from its answer and not from a
    // click that went astray.
    EXPECT_EQ(refused->invocations, 1);
    EXPECT_TRUE(calls.isEmpty());
    QTest::mouseClick(panel->buttonWithTooltip(QStringLiteral("Italic")), Qt::LeftButton);
    EXPECT_EQ(accepted->invocations, 1);
    EXPECT_EQ(calls, (QStringList{"close"}));
}

TEST_F(MobileToolsPanelTest, EachDocumentActionIsResolvedOncePerBuild)
{
    actions.add(MkDocActionId::heading2);
    panel->setInputs(recordingInputs());
    const QList<MkDocActionId> asked = actions.lookups.keys();
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(asked.isEmpty());
    for (MkDocActionId id : asked) {
        EXPECT_EQ(actions.lookups.value(id), 1) << qPrintable(toCode(id));
    }
    // This action was not scripted, yet it was asked for: `lookups` also counts the ids that do
    // not resolve.
    EXPECT_TRUE(actions.lookups.contains(MkDocActionId::insertTable));
    EXPECT_EQ(tooltipsOf(panel->buttonsOf(RowKind::blocks)), (QStringList{"Heading 2"}));

    panel->setInputs(recordingInputs());
    // The second build asks once more, 1 + 1 = 2, so an answer is not carried over from one build
    // to the next.
    EXPECT_EQ(actions.lookups.value(MkDocActionId::heading2), 2);
}

TEST_F(MobileToolsPanelTest, ThePanelIsTheGivenHeightOnItsBackgroundWithTopAlignedRows)
{
    panel->setInputs(recordingInputs());
    showWindow();
    EXPECT_EQ(panel->height(), 280);
    EXPECT_EQ(panel->width(), 480);
    const QList<MobileActionButton *> symbols = panel->buttonsOf(RowKind::symbols);
    const QPoint first = symbols.first()->mapTo(panel, QPoint(0, 0));
    EXPECT_EQ(first, QPoint(12, 12));
    const QPoint insertion =
        panel->buttonsOf(RowKind::insertion).first()->mapTo(panel, QPoint(0, 0));
    // No inline or block action resolves here, so the insertion row comes straight after the
    // symbols: 12 of padding and 40 for the first row make 52, plus one row spacing.
    EXPECT_EQ(insertion.y(), 12 + 40 + MobileToolsPanel::kRowSpacing);

    const MkColorScheme &scheme = MkViewContext::themeOf(&window).colorScheme;
    QColor expected = mkColor(scheme.surfaceContainer);
    expected.setAlphaF(0.96);
    const QImage image = panel->grab().toImage();
    // The point lies near the bottom left, below the top-aligned rows, where only the background
    // is painted. The grabbed image is in device pixels, so at a ratio of 2 the point (2, 270)
    // becomes (4, 540).
    const QColor corner = image.pixelColor(QPoint(2, 270) * image.devicePixelRatio());
    // Drawn over the window's own background.
    const QColor page = window.palette().color(QPalette::Window);
    // Blends by hand: a panel value of 240 over a page value of 250 gives 230.4 + 10 = 240.4. The
    // tolerance of 2 absorbs rounding.
    EXPECT_NEAR(corner.red(), expected.red() * 0.96 + page.red() * 0.04, 2);
    EXPECT_NEAR(corner.blue(), expected.blue() * 0.96 + page.blue() * 0.04, 2);
}

TEST_F(MobileToolsPanelTest, ANarrowPanelScrollsItsRowsSideways)
{
    window.resize(200, 800);
    panel->setInputs(recordingInputs());
    showWindow();
    // Climbs from the button to the row's content widget, then to the viewport, then to the scroll
    // area that owns both.
    auto *row = qobject_cast<QScrollArea *>(
        panel->buttonsOf(RowKind::symbols).first()->parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(row, nullptr);
    // The 24 is the padding of 12 on both sides, which leaves at most 176 for the row.
    EXPECT_LE(row->width(), 200 - 24);
    EXPECT_GT(row->widget()->width(), row->viewport()->width());
}

} // namespace
