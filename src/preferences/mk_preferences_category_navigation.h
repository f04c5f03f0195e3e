#pragma once

#include "preferences/mk_preferences_category.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <functional>

// One compact tile of the category column: the category's icon and title, highlighted while it
// is the selected one.
class PreferencesCategoryTile final : public QAbstractButton
{
    Q_OBJECT

public:
    PreferencesCategoryTile(PreferencesCategory category, QWidget *parent = nullptr);

    PreferencesCategory category() const { return m_category; }
    QSize sizeHint() const override { return {152, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    PreferencesCategory m_category;
    bool m_hovered = false;
};

// The column of the seven category tiles, 160 px wide, in category order; a tap on a tile other
// than the selected one reports its category.
class PreferencesCategoryNavigation final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 160;

    explicit PreferencesCategoryNavigation(std::function<void(PreferencesCategory)> selected,
                                           QWidget *parent = nullptr);

    void setSelected(PreferencesCategory category);
    PreferencesCategory selected() const { return m_selected; }
    void retranslate();
    PreferencesCategoryTile *tile(PreferencesCategory category) const;

private:
    std::function<void(PreferencesCategory)> m_onSelected;
    PreferencesCategory m_selected = PreferencesCategory::general;
    std::array<PreferencesCategoryTile *, 7> m_tiles{};
};
