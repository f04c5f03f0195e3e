/*
 * Edits a review model's profile and previews the intervals it leads to. update() stores the given
 * profile, resolves it through shownFor() to a known model with a full parameter list, and
 * refreshes menu, fields and preview tiles from that. The handlers for the menu, the fields and
 * the reset button resolve the stored profile the same way, build a new one and hand it to
 * m_setProfile. They don't change m_profile themselves: the new values take hold when the owner
 * calls update() with them.
 */
#include "preferences/sections/mk_recall_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "srs/scheduling/mk_review_engine.h"
#include "srs/scheduling/mk_review_exceptions.h"
#include "srs/scheduling/mk_review_model_ids.h"
#include "srs/scheduling/mk_review_model_registry.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>

namespace {

// The order of the tiles. update() pairs them by index with the projections of the review engine,
// so both must run in the same order.
constexpr std::array<SrsRating, 4> kPreviewRatings{SrsRating::again, SrsRating::hard,
                                                   SrsRating::good, SrsRating::easy};
// 24 × 60 × 60 × 1,000,000 microseconds.
constexpr qint64 kMicrosecondsPerDay = 86'400'000'000LL;
constexpr int kPreviewDotSize = 8;

// These colours are fixed and fully opaque; they don't follow the theme.
QColor ratingDotColor(SrsRating rating)
{
    switch (rating) {
    case SrsRating::again:
        return QColor::fromRgba(0xFFEF4444);
    case SrsRating::hard:
        return QColor::fromRgba(0xFFF59E0B);
    case SrsRating::good:
        return QColor::fromRgba(0xFF3B82F6);
    case SrsRating::easy:
        return QColor::fromRgba(0xFF22C55E);
    }
    // Reached only by a value outside the four cases. Leaving out a default case lets the compiler
    // warn when a rating is added.
    return {};
}

QString ratingLabel(const AppLocalizations &texts, SrsRating rating)
{
    switch (rating) {
    case SrsRating::again:
        return texts.ratingAgain();
    case SrsRating::hard:
        return texts.ratingHard();
    case SrsRating::good:
        return texts.ratingGood();
    case SrsRating::easy:
        return texts.ratingEasy();
    }
    return {};
}

// Only the desired retention has a translated label; any other parameter shows its name from the
// model.
QString parameterLabel(const AppLocalizations &texts, const ReviewModelParameter &parameter)
{
    if (parameter.name == QLatin1String("desiredRetention")) {
        return texts.preferencesRecallDesiredRetention();
    }
    return parameter.name;
}

QLabel *recallPlainLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The values keep the order of the model's parameters. That position is what links a field, its
// parameter and its entry in a profile.
QList<double> parameterDefaults(const ReviewModel &model)
{
    QList<double> defaults;
    for (const ReviewModelParameter &parameter : model.parameters()) {
        defaults.append(parameter.defaultValue);
    }
    return defaults;
}

} // namespace

// ---- the parameter field ----

ReviewParameterField::ReviewParameterField(ReviewModelParameter parameter,
                                           std::function<void(double)> changed, QWidget *parent)
    : QWidget(parent), m_parameter(std::move(parameter)), m_changed(std::move(changed))
{
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_label = recallPlainLabel(this);
    layout->addWidget(m_label);
    m_field = new QLineEdit(this);
    // The validator limits the characters, not the number: "1-2" can be typed but is turned down
    // later by readValue(), and exponents such as "1e5" can't be typed at all. An empty field is
    // allowed, so the user can clear it before typing.
    m_field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9+\\-.,]*")), m_field));
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layout->addWidget(m_field);
    m_range = mkPreferencesDescription(this);
    m_range->setText(rangeDescription(m_parameter));
    layout->addWidget(m_range);
    // textEdited fires for the user's edits but not for setText(), so setValue() can't trigger a
    // report of its own value.
    connect(m_field, &QLineEdit::textEdited, this, &ReviewParameterField::textEdited);
}

// A number equal to the one last shown leaves the text alone. A different one replaces it, written
// with the parameter's count of decimals: with two decimals, 0.9 appears as "0.90".
void ReviewParameterField::setValue(double value)
{
    if (m_shownValue == value) {
        return;
    }
    m_shownValue = value;
    m_field->setText(QString::number(value, 'f', m_parameter.decimals));
}

void ReviewParameterField::setLabel(const QString &label)
{
    m_label->setText(label);
}

QString ReviewParameterField::rangeDescription(const ReviewModelParameter &parameter)
{
    // The shortest form that reads back as the same number: 0.7, not 0.70.
    return QString::number(parameter.minimum, 'g', QLocale::FloatingPointShortest)
           + QChar(0x2013) + QString::number(parameter.maximum, 'g', QLocale::FloatingPointShortest);
}

// Accepts a comma as the decimal sign by turning the first one into a point: "0,85" gives 0.85. A
// second comma stays and makes the conversion fail, so "1,2,3" gives no value, and neither does
// empty text. The text is a copy, so the field itself is not altered.
std::optional<double> ReviewParameterField::readValue(QString text)
{
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        text[comma] = QLatin1Char('.');
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

// Reports a number once it can be read and the parameter accepts it. Anything else, such as a
// half-typed number, is ignored without a message, and the profile keeps its last value.
void ReviewParameterField::textEdited(const QString &text)
{
    const std::optional<double> value = readValue(text);
    if (!value || !m_parameter.accepts(*value)) {
        return;
    }
    // The text stays as typed: the stored value coming back is already on screen, so the
    // field is not refilled under the user's fingers ("0.8" becoming "0.80" before the "5").
    m_shownValue = *value;
    if (m_changed) {
        m_changed(*value);
    }
}

// ---- the preview tile ----

ReviewIntervalPreview::ReviewIntervalPreview(SrsRating rating, QWidget *parent)
    : QFrame(parent), m_rating(rating), m_color(ratingDotColor(rating))
{
    setObjectName(QStringLiteral("recall-preview-") + srsRatingName(rating));
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto *top = new QHBoxLayout;
    // Leaves room for the dot, which paintEvent() draws and which is not a widget. With the outer
    // margin of 12 the label starts at 12 + 16 = 28, while the dot covers 12 to 20, a gap of 8.
    top->setContentsMargins(kPreviewDotSize + 8, 0, 0, 0);
    m_label = recallPlainLabel(this);
    top->addWidget(m_label, 1);
    layout->addLayout(top);
    m_days = recallPlainLabel(this);
    QFont font = m_days->font();
    font.setWeight(QFont::DemiBold);
    mkScalePreferencesFont(font, 1.1);
    m_days->setFont(font);
    layout->addWidget(m_days);
}

void ReviewIntervalPreview::setValues(const QString &label, int days, const AppLocalizations &texts)
{
    // The full label is kept apart from the shown one, which may be shortened.
    m_fullLabel = label;
    elideLabel();
    // Only exactly 1 takes the singular; 0 is written with the plural.
    m_days->setText(QString::number(days) + QLatin1Char(' ')
                    + (days == 1 ? texts.uiDay() : texts.fileSearchDays()));
}

QSize ReviewIntervalPreview::sizeHint() const
{
    return {kWidth, QFrame::sizeHint().height()};
}

// Shortens from m_fullLabel each time, never from the text on screen, so a label that gains room
// gets its lost letters back. The tooltip holds the full label only while the shown one is cut.
void ReviewIntervalPreview::elideLabel()
{
    const int width = std::max(0, m_label->width());
    m_label->setText(m_label->fontMetrics().elidedText(m_fullLabel, Qt::ElideRight, width));
    m_label->setToolTip(m_label->text() == m_fullLabel ? QString() : m_fullLabel);
}

void ReviewIntervalPreview::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    elideLabel();
}

void ReviewIntervalPreview::paintEvent(QPaintEvent *)
{
    const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(mkColor(colors.outlineVariant), 1));
    painter.setBrush(Qt::NoBrush);
    // The inset of half a pixel puts the one-pixel pen inside the tile; on the bare edge, half of
    // the line would be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    const QRect label = m_label->geometry();
    // Centres the dot on the label. QRect::center() works on whole pixels, and the 0.5 makes up
    // for that: a label at y 10 with height 17 has its centre at 18, so the dot runs from 14.5 to
    // 22.5, whose middle, 18.5, is the label's true middle.
    const double top = label.center().y() - kPreviewDotSize / 2.0 + 0.5;
    painter.drawEllipse(QRectF(12, top, kPreviewDotSize, kPreviewDotSize));
}

// ---- the section ----

RecallPreferencesSection::RecallPreferencesSection(
    std::function<void(const ReviewModelProfile &)> setProfile, QWidget *parent)
    : QWidget(parent), m_setProfile(std::move(setProfile))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_description = mkPreferencesDescription(this);
    layout->addWidget(m_description);

    auto *modelRow = new QHBoxLayout;
    modelRow->setSpacing(16);
    m_modelLabel = recallPlainLabel(this);
    modelRow->addWidget(m_modelLabel);
    m_modelMenu = new QComboBox(this);
    m_modelMenu->setObjectName(QStringLiteral("recall-model"));
    m_modelMenu->setFixedWidth(260);
    // The registry is local, so the menu keeps only the model ids. The item texts are blank until
    // update() sets them.
    const ReviewModelRegistry registry = ReviewModelRegistry::builtIn();
    for (const std::shared_ptr<const ReviewModel> &model : registry.models()) {
        m_modelMenu->addItem(QString(), model->id());
    }
    // activated fires for a choice by the user, not when update() sets the current index.
    connect(m_modelMenu, &QComboBox::activated, this, &RecallPreferencesSection::modelChosen);
    modelRow->addWidget(m_modelMenu);
    modelRow->addStretch(1);
    layout->addLayout(modelRow);

    m_parametersHeading = mkPreferencesHeading(this);
    layout->addWidget(m_parametersHeading);
    QVBoxLayout *parameters = mkPreferencesIndentedGroup(layout);
    // The fields have a column of their own, so rebuildFields() can replace them without
    // disturbing the reset button and the text below.
    m_fieldColumn = new QVBoxLayout;
    m_fieldColumn->setContentsMargins(0, 0, 0, 0);
    m_fieldColumn->setSpacing(10);
    parameters->addLayout(m_fieldColumn);
    m_reset = new QPushButton(this);
    mkStyleTextButton(m_reset, mkColor(MkViewContext::themeOf(parent).colorScheme.primary));
    connect(m_reset, &QPushButton::clicked, this, &RecallPreferencesSection::resetParameters);
    parameters->addWidget(m_reset, 0, Qt::AlignLeft);
    m_fixed = mkPreferencesDescription(this);
    parameters->addWidget(m_fixed);

    m_previewHeading = mkPreferencesHeading(this);
    layout->addWidget(m_previewHeading);
    m_previewDescription = mkPreferencesDescription(this);
    layout->addWidget(m_previewDescription);
    m_hint = mkPreferencesDescription(this);
    layout->addWidget(m_hint);
    m_tileRow = new MkWrappingRow(this, 8, 8);
    for (SrsRating rating : kPreviewRatings) {
        auto *tile = new ReviewIntervalPreview(rating, m_tileRow);
        m_tileRow->add(tile);
        m_tiles.append(tile);
    }
    layout->addWidget(m_tileRow);
}

// An id without a translation is shown as it is.
QString RecallPreferencesSection::modelLabel(const AppLocalizations &texts, const QString &modelId)
{
    if (modelId == kReviewModelIdV13) {
        return texts.preferencesRecallModelV13();
    }
    if (modelId == kReviewModelIdFsrs6) {
        return texts.preferencesRecallModelFsrs6();
    }
    return modelId;
}

// Projects a fresh schedule from one fixed moment, so the result depends on the model and its
// parameters and not on the clock. It is all or nothing: a projection without a due time, or a
// profile or state that the engine rejects with one of the two exceptions, gives no list at all,
// and update() then hides the preview.
std::optional<QList<int>> RecallPreferencesSection::previewDays(const QString &modelId,
                                                                const QList<double> &parameters)
{
    static const std::optional<MkDateTime> at = MkDateTime::utc(2000, 1, 1);
    const ReviewEngine engine(ReviewModelRegistry::builtIn(), modelId);
    try {
        const ReviewSchedule initial = engine.initialSchedule(ReviewModelProfile(modelId, parameters));
        QList<int> days;
        for (const ReviewProjection &projection : engine.project(initial, *at)) {
            if (!projection.schedule.due()) {
                return std::nullopt;
            }
            const qint64 span =
                projection.schedule.due()->microsecondsSinceEpoch() - at->microsecondsSinceEpoch();
            // Integer division drops the part of a day: 36 hours are 129,600,000,000 microseconds
            // and give 1, and anything under 24 hours gives 0.
            days.append(int(span / kMicrosecondsPerDay));
        }
        return days;
    } catch (const InvalidReviewModelProfileException &) {
        return std::nullopt;
    } catch (const InvalidReviewStateException &) {
        return std::nullopt;
    }
}

// Turns any profile into one that can be shown: a model from the registry and exactly one value
// for each of its parameters. update() and the handlers rely on this when they index the
// parameters by position.
RecallPreferencesSection::Shown
RecallPreferencesSection::shownFor(const ReviewModelProfile &profile) const
{
    // Static because Shown carries a plain pointer to the model, which must stay valid after this
    // function returns.
    static const ReviewModelRegistry registry = ReviewModelRegistry::builtIn();
    Shown shown;
    shown.model = registry.find(profile.model());
    // An unknown model id falls back to the first built-in model.
    if (shown.model == nullptr) {
        shown.model = registry.models().constFirst().get();
    }
    const QList<ReviewModelParameter> parameters = shown.model->parameters();
    // Both checks are needed. After the fallback the stored numbers belong to a different model,
    // even if their count happens to fit; and for the right model, two numbers where it has one
    // parameter can't be matched by position. Either case shows the defaults.
    if (profile.model() == shown.model->id() && profile.parameters().size() == parameters.size()) {
        shown.parameters = profile.parameters();
    } else {
        shown.parameters = parameterDefaults(*shown.model);
    }
    return shown;
}

void RecallPreferencesSection::rebuildFields(const ReviewModel &model)
{
    // The fields belong to one model; another model gets fields of its own.
    for (ReviewParameterField *field : std::as_const(m_fields)) {
        m_fieldColumn->removeWidget(field);
        // deleteLater() waits for the event loop, so the old field is hidden to keep it off the
        // screen until then.
        field->hide();
        field->deleteLater();
    }
    m_fields.clear();
    m_fieldsModelId = model.id();
    const QList<ReviewModelParameter> parameters = model.parameters();
    for (qsizetype position = 0; position < parameters.size(); ++position) {
        // The callback captures the position and not the value list, so parameterChanged() works
        // on the profile that is current at the time of the edit.
        auto *field = new ReviewParameterField(
            parameters.at(position),
            [this, position](double value) { parameterChanged(int(position), value); }, this);
        field->setObjectName(model.id() + QLatin1Char(':') + parameters.at(position).name);
        m_fieldColumn->addWidget(field, 0, Qt::AlignLeft);
        m_fields.append(field);
    }
}

void RecallPreferencesSection::update(const ReviewModelProfile &profile)
{
    // Stored as given, not as shown: the handlers call shownFor() on it again when they need the
    // resolved form.
    m_profile = profile;
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Shown shown = shownFor(profile);
    const ReviewModel &model = *shown.model;

    m_description->setText(texts.preferencesRecallDescription());
    m_modelLabel->setText(texts.preferencesRecallDefaultModel());
    {
        // Keeps the menu from sending signals while its texts and index are set by code.
        const QSignalBlocker blocker(m_modelMenu);
        for (int index = 0; index < m_modelMenu->count(); ++index) {
            m_modelMenu->setItemText(index,
                                     modelLabel(texts, m_modelMenu->itemData(index).toString()));
        }
        m_modelMenu->setCurrentIndex(m_modelMenu->findData(model.id()));
    }

    m_parametersHeading->setText(texts.preferencesRecallParameters());
    // Rebuilt only for another model. For the same model the fields stay, and with them the focus,
    // the cursor and the text being typed, since each accepted edit may lead back here.
    if (m_fieldsModelId != model.id()) {
        rebuildFields(model);
    }
    for (qsizetype position = 0; position < m_fields.size(); ++position) {
        ReviewParameterField *field = m_fields.at(position);
        field->setLabel(parameterLabel(texts, field->parameter()));
        // The index is in range because the fields and the shown values both have one entry for
        // each parameter of the same model.
        field->setValue(shown.parameters.at(position));
    }
    // A model without parameters shows a line of text in place of the reset button.
    const bool hasParameters = !m_fields.isEmpty();
    m_reset->setText(texts.uiReset());
    m_reset->setVisible(hasParameters);
    m_fixed->setText(texts.preferencesRecallFixedParameters());
    m_fixed->setVisible(!hasParameters);

    const std::optional<QList<int>> days = previewDays(model.id(), shown.parameters);
    // The days are matched to the tiles by index, so any other count hides the preview instead of
    // filling part of it.
    const bool previewed = days && days->size() == m_tiles.size();
    m_previewHeading->setText(texts.preferencesRecallIntervalPreview());
    m_previewDescription->setText(texts.preferencesRecallIntervalPreviewDescription());
    m_hint->setText(texts.preferencesRecallDesiredRetentionHint());
    m_previewHeading->setVisible(previewed);
    m_previewDescription->setVisible(previewed);
    m_hint->setVisible(previewed && model.id() == kReviewModelIdFsrs6);
    m_tileRow->setVisible(previewed);
    if (previewed) {
        for (qsizetype index = 0; index < m_tiles.size(); ++index) {
            ReviewIntervalPreview *tile = m_tiles.at(index);
            tile->setValues(ratingLabel(texts, tile->rating()), days->at(index), texts);
        }
    }
}

void RecallPreferencesSection::modelChosen(int index)
{
    const QString id = m_modelMenu->itemData(index).toString();
    const Shown shown = shownFor(m_profile);
    // Choosing the model already shown must do nothing; otherwise it would replace the user's
    // parameters with the defaults.
    if (id.isEmpty() || id == shown.model->id()) {
        return;
    }
    // Kept in a variable because the chosen model is a reference obtained from it and is used
    // until the end of the function.
    const ReviewModelRegistry registry = ReviewModelRegistry::builtIn();
    const ReviewModel &chosen = registry.resolve(id);
    if (m_setProfile) {
        m_setProfile(ReviewModelProfile(chosen.id(), parameterDefaults(chosen)));
    }
}

// Replaces one value in a copy of the shown parameters and reports the whole list as a new
// profile. If the stored profile could not be shown as it was, the other values are the defaults.
void RecallPreferencesSection::parameterChanged(int position, double value)
{
    const Shown shown = shownFor(m_profile);
    QList<double> parameters = shown.parameters;
    if (position >= parameters.size()) {
        return;
    }
    parameters[position] = value;
    // The field has checked its number alone; here the model judges the whole list. A list it
    // rejects is dropped without a report.
    try {
        shown.model->validateParameters(parameters);
    } catch (const InvalidReviewModelProfileException &) {
        return;
    }
    if (m_setProfile) {
        m_setProfile(ReviewModelProfile(shown.model->id(), parameters));
    }
}

// Keeps the shown model and reports its defaults. The fields change when update() receives the new
// profile.
void RecallPreferencesSection::resetParameters()
{
    const Shown shown = shownFor(m_profile);
    if (m_setProfile) {
        m_setProfile(ReviewModelProfile(shown.model->id(), parameterDefaults(*shown.model)));
    }
}
