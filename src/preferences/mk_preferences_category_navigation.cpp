/*
 * Draws the column of category tiles and turns clicks into selection requests. A click on an
 * unselected tile only calls the callback; the owner is expected to answer with setSelected, which
 * makes exactly one tile checked. Tiles paint themselves from their checked, hover and focus
 * state, and their titles are filled in by retranslate, which has to run again when the language
 * changes.
 */
#include "preferences/mk_preferences_category_navigation.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 20;

} // namespace

PreferencesCategoryTile::PreferencesCategoryTile(PreferencesCategory category, QWidget *parent)
    : QAbstractButton(parent), m_category(category)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by click, so a mouse click doesn't leave behind the highlight
    // that paintEvent draws for a focused tile.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(sizeHint().height());
}

void PreferencesCategoryTile::paintEvent(QPaintEvent *)
{
    const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves a gap around the highlight: a tile of 160 by 40 gets a box from (4, 2) to
    // (156, 38).
    const QRectF box = QRectF(rect()).adjusted(4, 2, -4, -2);
    // Being checked wins over hover and focus, so the selected tile looks the same under the
    // pointer.
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(mkColor(colors.secondaryContainer));
        painter.drawRoundedRect(box, 8, 8);
    } else if (m_hovered || hasFocus()) {
        QColor hover = mkColor(colors.onSurface);
        hover.setAlphaF(0.06);
        painter.setPen(Qt::NoPen);
        painter.setBrush(hover);
        painter.drawRoundedRect(box, 8, 8);
    }
    const QColor foreground = isChecked() ? mkColor(colors.onSecondaryContainer)
                                          : mkColor(colors.onSurfaceVariant);
    const QPixmap icon =
        mkMaterialIconPixmap(preferencesCategoryIcon(m_category), kIconSize, foreground,
                             devicePixelRatioF(), MkMaterialIconStyle::outlined);
    // In a tile 160 wide the icon starts at 14 and ends at 34, the text starts at 46, and 156 - 46
    // - 6 leaves it 104 pixels before it is elided.
    const int left = int(box.left()) + 10;
    painter.drawPixmap(left, (height() - kIconSize) / 2, icon);
    QFont font = this->font();
    // Set before the text is measured, because the bolder weight is wider and may need eliding
    // sooner.
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(foreground);
    const int textLeft = left + kIconSize + 12;
    const QRect textRect(textLeft, 0, int(box.right()) - textLeft - 6, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
}

void PreferencesCategoryTile::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PreferencesCategoryTile::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

PreferencesCategoryNavigation::PreferencesCategoryNavigation(
    std::function<void(PreferencesCategory)> selected, QWidget *parent)
    : QWidget(parent), m_onSelected(std::move(selected))
{
    setFixedWidth(kWidth);
    auto *area = new QScrollArea(this);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget(area);
    auto *tiles = new QVBoxLayout(column);
    tiles->setContentsMargins(0, 8, 0, 8);
    tiles->setSpacing(2);
    for (PreferencesCategory category : kPreferencesCategories) {
        auto *tile = new PreferencesCategoryTile(category, column);
        // Stored under the enumerator's value, which tile() uses as its index.
        m_tiles.at(std::size_t(category)) = tile;
        tiles->addWidget(tile);
        // A checkable button has already flipped its own state when clicked arrives. A click on
        // the selected tile has thus unchecked it, and setSelected checks it again. A click on
        // another tile leaves both checked until the owner calls setSelected.
        connect(tile, &QAbstractButton::clicked, this, [this, category] {
            if (category == m_selected) {
                // Only the look of the tile changed with the click.
                setSelected(category);
                return;
            }
            if (m_onSelected) {
                m_onSelected(category);
            }
        });
    }
    tiles->addStretch(1);
    area->setWidget(column);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area);
    // Has to follow the loop, since setSelected goes through every entry of m_tiles and these are
    // null before it.
    setSelected(m_selected);
    retranslate();
}

void PreferencesCategoryNavigation::setSelected(PreferencesCategory category)
{
    m_selected = category;
    for (PreferencesCategoryTile *tile : m_tiles) {
        // setChecked doesn't emit clicked, so selecting from code never calls the callback.
        tile->setChecked(tile->category() == category);
    }
}

void PreferencesCategoryNavigation::retranslate()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    for (PreferencesCategoryTile *tile : m_tiles) {
        tile->setText(preferencesCategoryTitle(texts, tile->category()));
        tile->update();
    }
}

PreferencesCategoryTile *PreferencesCategoryNavigation::tile(PreferencesCategory category) const
{
    return m_tiles.at(std::size_t(category));
}
