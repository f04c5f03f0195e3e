/*
 * Checks the recall section of the preferences dialog through its real widgets, then two static
 * helpers without a dialog. The dialog tests open it on a stored profile, drive the menu, text
 * field or reset button, let Qt process events, and compare what is shown with what was stored.
 * Stored changes are read from the fixture's appliedProfiles list and from dialog->current(), so a
 * test can tell a change of display from a write. The helpers go through the open dialog, so
 * openRecall() has to run first in each test.
 */
#include "preferences/mk_preferences_dialog.h"

#include "preferences/mk_preferences_dialog_fixture.h"
#include "preferences/sections/mk_recall_preferences_section.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <optional>

namespace {

// The profile expected both after choosing model "6.0" and after a reset, so 0.9 doubles as the
// expected default retention.
const ReviewModelProfile kFsrs6(QStringLiteral("6.0"), {0.9});

class PreferencesRecallTest : public PreferencesDialogFixture
{
protected:
    RecallPreferencesSection &openRecall(ReviewModelProfile profile = ReviewModelProfile::defaultProfile())
    {
        PreferencesDialog::Settings settings;
        settings.defaultReviewModelProfile = std::move(profile);
        open(settings, PreferencesCategory::recall);
        return *dialog->recallSection();
    }

    // Picks an entry by its model id, as a user would. An unknown id gives index -1, and the
    // assertion then ends this helper but not the calling test.
    void choose(const QString &modelId)
    {
        QComboBox *menu = dialog->recallSection()->modelMenu();
        const int index = menu->findData(modelId);
        ASSERT_GE(index, 0);
        menu->setCurrentIndex(index);
        // Setting the index from code does not make QComboBox emit activated(), which it keeps for
        // user choices, so the signal is sent by hand.
        Q_EMIT menu->activated(index);
        QApplication::processEvents();
    }

    // What the four tiles read, or none while the preview is hidden.
    std::optional<QStringList> tiles()
    {
        const QList<ReviewIntervalPreview *> &shown = dialog->recallSection()->previewTiles();
        // A child's isHidden() stays false when only its parent was hidden, so the parent is asked
        // separately.
        if (shown.isEmpty() || shown.first()->isHidden() || shown.first()->parentWidget()->isHidden()) {
            return std::nullopt;
        }
        QStringList days;
        for (ReviewIntervalPreview *tile : shown) {
            days.append(tile->daysLabel()->text());
        }
        return days;
    }

    // Looks the field up on every call, so no pointer is kept across a change of model. Null means
    // the model shown has no parameters, and type() must not be used then.
    QLineEdit *retentionField()
    {
        const QList<ReviewParameterField *> &fields = dialog->recallSection()->parameterFields();
        return fields.isEmpty() ? nullptr : fields.first()->field();
    }

    void type(const QString &text)
    {
        QLineEdit *field = retentionField();
        // With the old text selected, the first accepted key replaces it. Keys the field rejects
        // leave both text and selection alone.
        field->selectAll();
        QTest::keyClicks(field, text);
        QApplication::processEvents();
    }
};

TEST_F(PreferencesRecallTest, OpeningOnTheRecallCategoryShowsTheSectionAtOnce)
{
    RecallPreferencesSection &section = openRecall();
    EXPECT_EQ(dialog->category(), PreferencesCategory::recall);
    EXPECT_TRUE(section.isVisible());
    EXPECT_TRUE(section.modelMenu()->isVisible());
    QComboBox *menu = section.modelMenu();
    ASSERT_EQ(menu->count(), 2);
    EXPECT_EQ(menu->itemText(0), "Model 1.3");
    EXPECT_EQ(menu->itemText(1), "FSRS 6");
    EXPECT_EQ(menu->currentText(), "Model 1.3");
}

TEST_F(PreferencesRecallTest, ModelOneThreeShowsTheFixedParametersLineAndItsIntervals)
{
    RecallPreferencesSection &section = openRecall();
    EXPECT_TRUE(section.parameterFields().isEmpty());
    EXPECT_FALSE(section.resetButton()->isVisible());
    EXPECT_TRUE(section.fixedParametersLabel()->isVisible());
    EXPECT_EQ(section.fixedParametersLabel()->text(),
              "This model uses fixed, versioned parameters. Editable controls will appear for "
              "models that support them.");
    EXPECT_FALSE(section.retentionHint()->isVisible());
    // An empty optional never equals a list, so this also proves that the preview is showing.
    EXPECT_EQ(tiles(), QStringList({"1 day", "2 days", "3 days", "5 days"}));
    const QStringList labels{"Again", "Hard", "Good", "Easy"};
    const QList<QRgb> dots{0xFFEF4444, 0xFFF59E0B, 0xFF3B82F6, 0xFF22C55E};
    for (int index = 0; index < 4; ++index) {
        ReviewIntervalPreview *tile = section.previewTiles().at(index);
        EXPECT_EQ(tile->ratingLabel()->text(), labels.at(index));
        EXPECT_EQ(tile->dotColor().rgba(), dots.at(index));
        EXPECT_EQ(tile->width(), ReviewIntervalPreview::kWidth);
    }
    EXPECT_EQ(section.previewTiles().at(2)->objectName(), "recall-preview-good");
}

TEST_F(PreferencesRecallTest, ChoosingFsrsSixStoresItsDefaultRetentionAndShowsItsPreview)
{
    RecallPreferencesSection &section = openRecall();
    choose(QStringLiteral("6.0"));
    // Comparing the whole list demands exactly one write: the model and its default retention
    // arrive together, not as two changes.
    ASSERT_EQ(appliedProfiles, QList<ReviewModelProfile>{kFsrs6});
    EXPECT_EQ(dialog->current().defaultReviewModelProfile, kFsrs6);
    ASSERT_EQ(section.parameterFields().size(), 1);
    ReviewParameterField *field = section.parameterFields().first();
    EXPECT_EQ(field->objectName(), "6.0:desiredRetention");
    EXPECT_EQ(field->label()->text(), "Desired retention");
    EXPECT_EQ(field->field()->text(), "0.90");
    EXPECT_EQ(field->rangeLabel()->text(), QString::fromUtf8("0.7–0.99"));
    EXPECT_EQ(field->width(), ReviewParameterField::kWidth);
    EXPECT_TRUE(section.resetButton()->isVisible());
    EXPECT_EQ(section.resetButton()->text(), "Reset");
    EXPECT_FALSE(section.fixedParametersLabel()->isVisible());
    EXPECT_TRUE(section.retentionHint()->isVisible());
    EXPECT_EQ(section.retentionHint()->text(),
              "Higher desired retention shortens intervals and increases review frequency.");
    EXPECT_EQ(tiles(), QStringList({"1 day", "1 day", "2 days", "8 days"}));

    // The model already shown changes nothing.
    choose(QStringLiteral("6.0"));
    EXPECT_EQ(appliedProfiles.size(), 1);
}

TEST_F(PreferencesRecallTest, TypedRetentionIsStoredWhenInRangeAndIgnoredOtherwise)
{
    openRecall(kFsrs6);
    type(QStringLiteral("0,85"));
    ASSERT_FALSE(appliedProfiles.isEmpty());
    // Keys arrive one at a time, so "0,8" is in the field before "0,85" and is itself within
    // 0.7–0.99. Only the last stored profile is therefore checked, not the number of writes.
    EXPECT_EQ(appliedProfiles.last(), ReviewModelProfile(QStringLiteral("6.0"), {0.85}));
    // The text stays as typed while the stored value follows it.
    EXPECT_EQ(retentionField()->text(), "0,85");
    EXPECT_EQ(tiles(), QStringList({"1 day", "2 days", "4 days", "16 days"}));

    const QStringList shown = *tiles();
    // No prefix of these texts is in range either ("0", "0.", "0.5"), so the count of writes must
    // not move at any key. "-" has to stay last, because the check after the loop expects it to be
    // the text left in the field.
    for (const QString &refused : {QStringLiteral("0.5"), QStringLiteral("1"), QStringLiteral("-")}) {
        const qsizetype before = appliedProfiles.size();
        type(refused);
        EXPECT_EQ(retentionField()->text(), refused);
        EXPECT_EQ(appliedProfiles.size(), before) << refused.toStdString();
        EXPECT_EQ(tiles(), shown) << refused.toStdString();
    }
    EXPECT_EQ(dialog->current().defaultReviewModelProfile,
              ReviewModelProfile(QStringLiteral("6.0"), {0.85}));
    // Letters cannot be typed at all: the last text stays.
    type(QStringLiteral("abc"));
    EXPECT_EQ(retentionField()->text(), "-");
}

TEST_F(PreferencesRecallTest, ResetStoresTheDefaultRetentionAndShowsIt)
{
    openRecall(ReviewModelProfile(QStringLiteral("6.0"), {0.8}));
    EXPECT_EQ(retentionField()->text(), "0.80");
    dialog->recallSection()->resetButton()->click();
    QApplication::processEvents();
    // The single entry shows that opening with 0.8 wrote nothing and that the reset wrote once.
    EXPECT_EQ(appliedProfiles, QList<ReviewModelProfile>{kFsrs6});
    EXPECT_EQ(retentionField()->text(), "0.90");
}

TEST_F(PreferencesRecallTest, AnUnknownStoredModelShowsAsModelOneThreeAndWritesNothing)
{
    RecallPreferencesSection &section = openRecall(ReviewModelProfile(QStringLiteral("9.9"), {1}));
    EXPECT_EQ(section.modelMenu()->currentText(), "Model 1.3");
    EXPECT_TRUE(section.fixedParametersLabel()->isVisible());
    EXPECT_EQ(tiles(), QStringList({"1 day", "2 days", "3 days", "5 days"}));
    // The fallback is for display only: the stored "9.9" profile must not be overwritten just by
    // opening the dialog.
    EXPECT_TRUE(appliedProfiles.isEmpty());
    // Choosing the model shown ("1.3") is no change either.
    choose(QStringLiteral("1.3"));
    EXPECT_TRUE(appliedProfiles.isEmpty());
}

TEST_F(PreferencesRecallTest, AStoredProfileOfTheWrongLengthShowsTheDefaults)
{
    // Model "6.0" takes one value. The list of two is dropped as a whole: had its first value been
    // used, the field would read "0.80".
    RecallPreferencesSection &section = openRecall(ReviewModelProfile(QStringLiteral("6.0"), {0.8, 0.7}));
    EXPECT_EQ(section.modelMenu()->currentText(), "FSRS 6");
    EXPECT_EQ(retentionField()->text(), "0.90");
    EXPECT_EQ(tiles(), QStringList({"1 day", "1 day", "2 days", "8 days"}));
}

TEST_F(PreferencesRecallTest, TheSectionFollowsTheInterfaceLanguage)
{
    RecallPreferencesSection &section = openRecall(kFsrs6);
    // The language changes while the dialog is open, so the existing widgets must take on the new
    // texts.
    setLanguage(MkLocale(QStringLiteral("de")));
    QApplication::processEvents();
    EXPECT_EQ(section.modelMenu()->itemText(1), "FSRS 6");
    EXPECT_EQ(section.modelMenu()->itemText(0), texts->preferencesRecallModelV13());
    EXPECT_EQ(section.resetButton()->text(), texts->uiReset());
    EXPECT_EQ(section.previewTiles().first()->ratingLabel()->text(), texts->ratingAgain());
    // Guards the comparison above, which would pass without any retranslation if both languages
    // used the same word.
    EXPECT_NE(texts->ratingAgain(), "Again");
}

// One call of previewDays() and its result, where an empty days means the parameters are refused
// and there is no preview.
struct PreviewCase
{
    const char *model;
    QList<double> parameters;
    std::optional<QList<int>> days;
};

TEST(RecallPreviewDaysTest, WholeDaysFromTheFirstRatingPerModel)
{
    // The refused cases are a retention below 0.7, a missing value for "6.0", and a value given to
    // "1.3", which takes none. Among the accepted ones, lowering retention from 0.9 to 0.85
    // stretches the last interval from 8 to 16 days.
    for (const PreviewCase &preview :
         {PreviewCase{"1.3", {}, QList<int>{1, 2, 3, 5}},
          PreviewCase{"6.0", {0.9}, QList<int>{1, 1, 2, 8}},
          PreviewCase{"6.0", {0.85}, QList<int>{1, 2, 4, 16}},
          PreviewCase{"6.0", {0.5}, std::nullopt}, PreviewCase{"6.0", {}, std::nullopt},
          PreviewCase{"1.3", {0.9}, std::nullopt}}) {
        EXPECT_EQ(RecallPreferencesSection::previewDays(QString::fromLatin1(preview.model),
                                                        preview.parameters),
                  preview.days)
            << preview.model;
    }
}

TEST(ReviewParameterFieldTest, ReadsTheFirstCommaAsAPointAndRefusesTheRest)
{
    EXPECT_EQ(ReviewParameterField::readValue(QStringLiteral("0,85")), 0.85);
    EXPECT_EQ(ReviewParameterField::readValue(QStringLiteral("+0.7")), 0.7);
    // A second comma makes the whole text unreadable; it is not cut down to 0.8.
    EXPECT_EQ(ReviewParameterField::readValue(QStringLiteral("0,8,5")), std::nullopt);
    // Empty text gives no value rather than zero.
    EXPECT_EQ(ReviewParameterField::readValue(QString()), std::nullopt);
    EXPECT_EQ(ReviewParameterField::readValue(QStringLiteral("-")), std::nullopt);
}

} // namespace
