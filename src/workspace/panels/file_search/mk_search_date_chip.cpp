/*
 * Turns a modified-date range into readable text and shows it in a bordered chip. The constructor
 * lays out the parts and wires the two actions but sets no text or icons; these arrive with
 * setRange, which must therefore run before the chip is shown. The border alone is drawn by the
 * chip itself, on every paint.
 */
#include "workspace/panels/file_search/mk_search_date_chip.h"

#include "foundation/mk_time.h"
#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QToolButton>

QString mkModifiedDateRangeText(const AppLocalizations &texts, const FileModifiedDateRange &range)
{
    const QLocale locale(texts.localeName());
    const MkCalendarDate start = range.startInclusive().toLocal().date();
    const MkCalendarDate end = range.endExclusive().toLocal().date();
    // The exclusive end becomes the last included day: an end at the local midnight that opens 1
    // March reads as the last day of February, leap years included.
    const QDate lastDay = QDate(end.year, end.month, end.day).addDays(-1);
    return texts.fileSearchModifiedRange(
        locale.toString(QDate(start.year, start.month, start.day), QLocale::ShortFormat),
        locale.toString(lastDay, QLocale::ShortFormat));
}

SearchDateChip::SearchDateChip(std::function<void()> onOpen, std::function<void()> onDelete,
                               QWidget *parent)
    : MkTappableRow(std::move(onOpen), parent)
    , m_icon(new QLabel(this))
    , m_label(mkPlainTextLabel(this))
    , m_delete(new QToolButton(this))
{
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 2, 2);
    layout->setSpacing(6);
    layout->addWidget(m_icon);
    layout->addWidget(m_label);
    m_delete->setAutoRaise(true);
    m_delete->setFixedSize(22, 22);
    m_delete->setIconSize(QSize(14, 14));
    m_delete->setStyle(MkShellStyle::instance());
    connect(m_delete, &QToolButton::clicked, this, std::move(onDelete));
    layout->addWidget(m_delete);
}

// The icons are coloured here from the current theme and the text is built in the current
// language, so a change of either shows only after another call.
void SearchDateChip::setRange(const FileModifiedDateRange &range)
{
    m_label->setText(mkModifiedDateRangeText(MkViewContext::localizationsOf(this), range));
    const QColor muted = mkTodoMutedColor(MkViewContext::themeOf(this));
    m_icon->setPixmap(
        mkMaterialIconPixmap(QStringLiteral("calendar_today"), 16, muted, devicePixelRatioF()));
    m_delete->setIcon(mkMaterialIcon(QStringLiteral("close"), muted));
}

void SearchDateChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(mkColor(MkViewContext::themeOf(this).colorScheme.outline), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the stroke inside the
    // widget: at a width of 100 the path runs from 0.5 to 99.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}
