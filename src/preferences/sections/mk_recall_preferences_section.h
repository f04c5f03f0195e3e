#pragma once

#include "srs/scheduling/mk_review_model_parameter.h"
#include "srs/scheduling/mk_review_model_profile.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppLocalizations;
class MkWrappingRow;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ReviewModel;

// One parameter of a scheduling model as a text field with its label and its range. Only
// numbers can be typed; a text that reads as a value the parameter accepts is reported, anything
// else is ignored without a word.
class ReviewParameterField final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 260;

    ReviewParameterField(ReviewModelParameter parameter, std::function<void(double)> changed,
                         QWidget *parent = nullptr);

    // Shows the stored value with the parameter's decimals. A value the field reported itself is
    // already on screen and leaves the text as typed.
    void setValue(double value);
    void setLabel(const QString &label);

    const ReviewModelParameter &parameter() const { return m_parameter; }
    QLineEdit *field() const { return m_field; }
    QLabel *label() const { return m_label; }
    QLabel *rangeLabel() const { return m_range; }

    // The minimum and the maximum in their shortest decimal forms, joined by an en dash.
    static QString rangeDescription(const ReviewModelParameter &parameter);
    // The first "," read as ".", then the whole text as a number in the C locale.
    static std::optional<double> readValue(QString text);

private:
    void textEdited(const QString &text);

    ReviewModelParameter m_parameter;
    std::function<void(double)> m_changed;
    std::optional<double> m_shownValue;
    QLabel *m_label = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_range = nullptr;
};

// One tile of the interval preview: the rating's coloured dot and label over the number of days.
class ReviewIntervalPreview final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 124;

    explicit ReviewIntervalPreview(SrsRating rating, QWidget *parent = nullptr);

    void setValues(const QString &label, int days, const AppLocalizations &texts);
    // Its fixed width, which the wrapping row lays it out by.
    QSize sizeHint() const override;

    SrsRating rating() const { return m_rating; }
    QColor dotColor() const { return m_color; }
    QLabel *ratingLabel() const { return m_label; }
    QLabel *daysLabel() const { return m_days; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideLabel();

    SrsRating m_rating;
    QColor m_color;
    QString m_fullLabel;
    QLabel *m_label = nullptr;
    QLabel *m_days = nullptr;
};

// The default scheduling model for new recall cards, its parameters and the intervals a new card
// would get after its first rating. It keeps no value: what it shows is worked out from the
// profile at every update, and each accepted change goes to the setter.
class RecallPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    RecallPreferencesSection(std::function<void(const ReviewModelProfile &)> setProfile,
                             QWidget *parent = nullptr);

    void update(const ReviewModelProfile &profile);

    QComboBox *modelMenu() const { return m_modelMenu; }
    const QList<ReviewParameterField *> &parameterFields() const { return m_fields; }
    // Hidden for a model without parameters.
    QPushButton *resetButton() const { return m_reset; }
    QLabel *fixedParametersLabel() const { return m_fixed; }
    QLabel *previewHeading() const { return m_previewHeading; }
    QLabel *retentionHint() const { return m_hint; }
    // Again, hard, good, easy; hidden while there is no preview.
    const QList<ReviewIntervalPreview *> &previewTiles() const { return m_tiles; }

    // "Model 1.3", "FSRS 6", else the id.
    static QString modelLabel(const AppLocalizations &texts, const QString &modelId);
    // Whole days from 2000-01-01 00:00 UTC to each rating's projected due time, again to easy;
    // none when the engine refuses the profile or the projections.
    static std::optional<QList<int>> previewDays(const QString &modelId,
                                                 const QList<double> &parameters);

private:
    // The model shown for the profile, and its parameters' values.
    struct Shown
    {
        const ReviewModel *model = nullptr;
        QList<double> parameters;
    };
    Shown shownFor(const ReviewModelProfile &profile) const;
    void rebuildFields(const ReviewModel &model);
    void modelChosen(int index);
    void parameterChanged(int position, double value);
    void resetParameters();

    std::function<void(const ReviewModelProfile &)> m_setProfile;
    ReviewModelProfile m_profile = ReviewModelProfile::defaultProfile();
    QString m_fieldsModelId;
    QLabel *m_description = nullptr;
    QLabel *m_modelLabel = nullptr;
    QComboBox *m_modelMenu = nullptr;
    QLabel *m_parametersHeading = nullptr;
    QVBoxLayout *m_fieldColumn = nullptr;
    QList<ReviewParameterField *> m_fields;
    QPushButton *m_reset = nullptr;
    QLabel *m_fixed = nullptr;
    QLabel *m_previewHeading = nullptr;
    QLabel *m_previewDescription = nullptr;
    QLabel *m_hint = nullptr;
    MkWrappingRow *m_tileRow = nullptr;
    QList<ReviewIntervalPreview *> m_tiles;
};
