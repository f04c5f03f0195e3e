/*
 * Covers the outline panel's rules: when the rules button is offered, how an error is shown, and
 * how the rules dialog edits, checks and returns a list of rules. The dialog works on a draft.
 * Apply checks the draft and hands it to the panel's callback, while cancel drops it. Some tests
 * open the dialog through the panel to follow that whole path; others construct it directly when
 * only its own behaviour matters.
 */
#include "workspace/panels/mk_outline_panel.h"

#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_view_context.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_outline_rules_dialog.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace {

// Matches what the dialog test enters by hand: the pattern without outer spaces, level 2 and
// simple syntax.
const MkOutlineRule kPartRule(QStringLiteral("Part *"), 2, MkOutlinePatternSyntax::simple);

// Scrolling and closing share one log because their order matters; accepted rule lists are kept
// apart, one entry for each time the callback runs.
class OutlinePanelRulesTest : public MkWorkspaceWidgetTest
{
protected:
    OutlinePanelRulesTest()
    {
        panel = new OutlinePanel(&window);
        layout->addWidget(panel);
        viewModel.scrollToNode = [this](const QString &id) { calls.append(QStringLiteral("scroll ") + id); };
        viewModel.closeMobilePanel = [this] {
            calls.append(QStringLiteral("close"));
            return true;
        };
    }

    // Passing a rule list, even an empty one, is what marks the note as plain text. Other notes
    // pass std::nullopt in that place and get no rules button.
    OutlinePanel::Inputs plainText(QList<MkOutlineRule> rules,
                                   std::optional<QString> error = std::nullopt)
    {
        return {{{QStringLiteral("n1"), 1, QStringLiteral("Part One")}},
                &viewModel,
                std::move(rules),
                std::move(error),
                [this](const QList<MkOutlineRule> &accepted) { applied.append(accepted); }};
    }

    // The click returns while the dialog is still open, so a test can go on working with it.
    // Callers assert the pointer before use, since it is null if no dialog was opened.
    OutlineRulesDialog *openDialog(const QList<MkOutlineRule> &rules)
    {
        panel->setInputs(plainText(rules));
        showWindow();
        QTest::mouseClick(panel->rulesButton(), Qt::LeftButton);
        return panel->rulesDialog();
    }

    static void type(QLineEdit *field, const QString &text)
    {
        // Selecting everything first makes the typed text replace the old pattern instead of being
        // added to it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    MkWorkspaceViewModel viewModel;
    OutlinePanel *panel = nullptr;
    QStringList calls;
    QList<QList<MkOutlineRule>> applied;
};

TEST_F(OutlinePanelRulesTest, OnlyAPlainTextNoteOffersItsRulesInTheErrorColourWhileTheyFail)
{
    panel->setInputs({{}, &viewModel, std::nullopt, std::nullopt, {}});
    showWindow();
    // isVisibleTo asks whether the button would show if the panel did, so the answer reflects the
    // button's own state and not the window's.
    EXPECT_FALSE(panel->rulesButton()->isVisibleTo(panel));

    panel->setInputs(plainText({kPartRule}));
    EXPECT_TRUE(panel->rulesButton()->isVisibleTo(panel));
    EXPECT_FALSE(panel->rulesButton()->property("errorColored").toBool());
    EXPECT_FALSE(panel->errorLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->rulesButton()->toolTip(), mkPlainToolTip(QStringLiteral("Outline")));

    panel->setInputs(plainText({kPartRule}, QStringLiteral("Rule 1: missing )")));
    EXPECT_TRUE(panel->rulesButton()->property("errorColored").toBool());
    ASSERT_TRUE(panel->errorLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->errorLabel()->text(), QStringLiteral("Rule 1: missing )"));
    // The message can quote parts of a pattern, so it must be drawn literally and never be read as
    // markup.
    EXPECT_EQ(panel->errorLabel()->textFormat(), Qt::PlainText);
    const MkThemeData &theme = MkViewContext::themeOf(panel);
    EXPECT_EQ(panel->errorLabel()->palette().color(QPalette::WindowText),
              mkColor(theme.colorScheme.error));
}

TEST_F(OutlinePanelRulesTest, AnEmptyOutlineSaysNoHeadings)
{
    panel->setInputs({{}, &viewModel, std::nullopt, std::nullopt, {}});
    showWindow();
    EXPECT_TRUE(panel->emptyPlaceholder()->isVisible());
    EXPECT_EQ(panel->emptyLabel()->text(), QStringLiteral("No headings"));
    EXPECT_FALSE(panel->list()->isVisible());
}

TEST_F(OutlinePanelRulesTest, RowsAreIndentedByTheirClampedLevel)
{
    // Levels are clamped to 1 through 6. The two ends fit a step of 14 pixels: 12 + 5 * 14 = 82.
    // Level 9 therefore indents like 6, and level 0 like 1.
    EXPECT_EQ(OutlineRow::indentFor(1), 12);
    EXPECT_EQ(OutlineRow::indentFor(6), 82);
    EXPECT_EQ(OutlineRow::indentFor(9), 82);
    EXPECT_EQ(OutlineRow::indentFor(0), 12);
    panel->setInputs({{{QStringLiteral("n1"), 6, QStringLiteral("Deep")}}, &viewModel, std::nullopt,
                      std::nullopt, {}});
    showWindow();
    QListWidget *list = panel->list();
    // The delegate is asked directly with an empty style option, so the height has to come from
    // the fixed row height and not from the widget's layout.
    const QSize hint = list->itemDelegate()->sizeHint(QStyleOptionViewItem(), list->model()->index(0, 0));
    EXPECT_EQ(hint.height(), OutlineRow::kHeight);
}

TEST_F(OutlinePanelRulesTest, ATapScrollsToTheHeadingThenClosesTheMobilePanel)
{
    panel->setInputs(plainText({kPartRule}));
    showWindow();
    QListWidget *list = panel->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    // Comparing the whole log fixes the order: the scroll request goes out before the mobile panel
    // closes, and neither happens twice.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("scroll n1"), QStringLiteral("close")}));
}

TEST_F(OutlinePanelRulesTest, TheFirstUpAndTheLastDownAreDisabled)
{
    // The three rules are identical, so the buttons can differ only because of their position in
    // the list.
    OutlineRulesDialog *dialog = openDialog({kPartRule, kPartRule, kPartRule});
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->row(0).up->isEnabled());
    EXPECT_TRUE(dialog->row(0).down->isEnabled());
    EXPECT_TRUE(dialog->row(1).up->isEnabled());
    EXPECT_TRUE(dialog->row(1).down->isEnabled());
    EXPECT_FALSE(dialog->row(2).down->isEnabled());
    dialog->reject();

    // A single rule is first and last at once, so both of its move buttons are disabled.
    OutlineRulesDialog single({kPartRule}, &window);
    EXPECT_FALSE(single.row(0).up->isEnabled());
    EXPECT_FALSE(single.row(0).down->isEnabled());
}

TEST_F(OutlinePanelRulesTest, ApplyReportsOnlyTheFirstBlankPattern)
{
    // Rules 1 and 3 are both blank, one holding a space and one nothing. The check stops at the
    // first, and messages count from 1 although rows count from 0.
    OutlineRulesDialog dialog({MkOutlineRule(QStringLiteral(" "), 1, MkOutlinePatternSyntax::simple),
                               kPartRule,
                               MkOutlineRule(QString(), 1, MkOutlinePatternSyntax::simple)},
                              &window);
    QTest::mouseClick(dialog.applyButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.errorText(), QStringLiteral("Rule 1 must have a pattern."));
    EXPECT_EQ(dialog.errorLabel()->text(), QStringLiteral("Rule 1 must have a pattern."));
    // Rejected is also the value a QDialog has before it is finished, so this shows only that the
    // dialog was not accepted.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.acceptedRules().isEmpty());
}

TEST_F(OutlinePanelRulesTest, AnUnclosedGroupShowsTheCompilersMessageAndStaysOpen)
{
    OutlineRulesDialog *dialog = openDialog({MkOutlineRule(QStringLiteral("(abc"), 1,
                                                           MkOutlinePatternSyntax::regex)});
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(dialog->errorText().has_value());
    EXPECT_TRUE(dialog->errorText()->startsWith(QStringLiteral("Rule 1: ")));
    // The text after the prefix comes from the pattern compiler and may vary, so the test asks
    // only for more than the 8 characters of "Rule 1: ".
    EXPECT_GT(dialog->errorText()->size(), QStringLiteral("Rule 1: ").size());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(applied.isEmpty());
    dialog->reject();
}

TEST_F(OutlinePanelRulesTest, AddedRulesComeBackTrimmedThroughTheRulesCallback)
{
    OutlineRulesDialog *dialog = openDialog(OutlineRulesDialog::defaultRules());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    // A new rule is added at the end, so its row index is the count minus one: six defaults and
    // one new rule put it at index 6.
    const qsizetype added = dialog->rowCount() - 1;
    type(dialog->row(added).pattern, QStringLiteral("  Part *  "));
    // Index 1 stands for level 2. Setting the index in code does not emit activated, which Qt
    // keeps for user choices, so the signal is sent by hand to make the dialog take the value.
    dialog->row(added).level->setCurrentIndex(1);
    Q_EMIT dialog->row(added).level->activated(1);
    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
    ASSERT_EQ(applied.size(), 1);
    // The six defaults plus the added rule make 7. The last equals kPartRule only if the spaces
    // typed around the pattern were trimmed.
    EXPECT_EQ(applied.constFirst().size(), 7);
    EXPECT_EQ(applied.constFirst().constLast(), kPartRule);
}

TEST_F(OutlinePanelRulesTest, DefaultRestoresTheSixRulesAndClearsTheError)
{
    OutlineRulesDialog dialog({MkOutlineRule(QString(), 1, MkOutlinePatternSyntax::simple)}, &window);
    // Applying a blank pattern produces the error that restoring the defaults must then clear.
    dialog.apply();
    ASSERT_TRUE(dialog.errorText().has_value());
    QTest::mouseClick(dialog.defaultButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.errorText().has_value());
    EXPECT_FALSE(dialog.errorLabel()->isVisibleTo(&dialog));
    EXPECT_EQ(dialog.draftRules(), OutlineRulesDialog::defaultRules());
    EXPECT_EQ(dialog.rowCount(), 6);
}

// What one change does to a shown error.
struct ErrorCase
{
    // Becomes the last part of the generated test name, where googletest accepts only letters,
    // digits and underscores.
    const char *name;
    // Runs on a dialog that already shows an error. It may hold its own expectations, to prove
    // that the change really took effect.
    std::function<void(OutlineRulesDialog &)> change;
    bool clears;
};

// Adds the parameter to the existing fixture, so parameterized tests keep the window and helpers
// of the plain ones.
class OutlineRulesErrorTest : public OutlinePanelRulesTest,
                              public testing::WithParamInterface<ErrorCase>
{
};

TEST_P(OutlineRulesErrorTest, OnlyAddDeleteAndDefaultClearTheError)
{
    // The blank first rule causes the error. The valid second rule gives the cases a row to delete
    // or edit, and enables the first row's down button.
    OutlineRulesDialog dialog({MkOutlineRule(QString(), 1, MkOutlinePatternSyntax::simple), kPartRule},
                              &window);
    dialog.apply();
    ASSERT_TRUE(dialog.errorText().has_value());
    GetParam().change(dialog);
    EXPECT_EQ(dialog.errorText().has_value(), !GetParam().clears);
}

// Deleting row 1 removes the valid rule and leaves the blank one, yet the error still clears. It
// goes because of the kind of change, not because the rules were checked again.
INSTANTIATE_TEST_SUITE_P(
    Changes, OutlineRulesErrorTest,
    testing::Values(
        ErrorCase{"add", [](OutlineRulesDialog &d) { QTest::mouseClick(d.addButton(), Qt::LeftButton); }, true},
        ErrorCase{"delete", [](OutlineRulesDialog &d) { QTest::mouseClick(d.row(1).remove, Qt::LeftButton); }, true},
        ErrorCase{"default", [](OutlineRulesDialog &d) { d.restoreDefaults(); }, true},
        ErrorCase{"moveDown",
                  [](OutlineRulesDialog &d) {
                      QTest::mouseClick(d.row(0).down, Qt::LeftButton);
                      // Confirms the swap: the blank rule moved down, so the valid one is now
                      // first.
                      EXPECT_EQ(d.draftRules().constFirst(), kPartRule);
                  },
                  false},
        ErrorCase{"level",
                  [](OutlineRulesDialog &d) {
                      d.row(1).level->setCurrentIndex(4);
                      Q_EMIT d.row(1).level->activated(4);
                      // Combo indexes start at 0 and levels at 1, so index 4 gives level 5.
                      EXPECT_EQ(d.draftRules().at(1).level(), 5);
                  },
                  false},
        ErrorCase{"syntax",
                  [](OutlineRulesDialog &d) {
                      d.row(1).syntax->setCurrentIndex(1);
                      Q_EMIT d.row(1).syntax->activated(1);
                      EXPECT_EQ(d.draftRules().at(1).syntax(), MkOutlinePatternSyntax::regex);
                      // The dialog is never shown here, so isVisible would be false in any case.
                      // isHidden reports whether the help itself was hidden.
                      EXPECT_TRUE(d.row(1).help->isHidden());
                  },
                  false}),
    [](const testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

TEST_F(OutlinePanelRulesTest, CancelChangesNothing)
{
    OutlineRulesDialog *dialog = openDialog({kPartRule});
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
    type(dialog->row(1).pattern, QStringLiteral("Chapter *"));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(applied.isEmpty());
    // Neither the callback nor the panel's stored inputs may see the added rule, which shows that
    // the dialog edits its own copy.
    EXPECT_EQ(panel->inputs().outlineRules, std::optional<QList<MkOutlineRule>>({kPartRule}));
}

} // namespace
