/*
 * Builds a header button over a body that can be hidden, with a dividing line below. A click
 * changes nothing here by itself: it calls the toggle callback, and the owner answers with
 * setExpanded, which shows or hides the body and redraws the icon. The owner therefore holds the
 * real open state, and m_expanded only mirrors the last value it passed.
 */
#include "preferences/mk_mobile_preferences_section.h"

#include "preferences/mk_preferences_widgets.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MobilePreferencesSection::MobilePreferencesSection(std::function<void()> toggle, QWidget *parent)
    : QWidget(parent), m_toggle(std::move(toggle))
{
    auto *header = new QPushButton(this);
    header->setFlat(true);
    header->setMinimumHeight(52);
    header->setCursor(Qt::PointingHandCursor);
    m_header = header;
    m_title = new QLabel(header);
    m_title->setTextFormat(Qt::PlainText);
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    mkScalePreferencesFont(font, 1.1);
    m_title->setFont(font);
    // The labels lie on top of the button, so they let mouse events through; otherwise a press on
    // the title or icon would not reach the header.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_icon = new QLabel(header);
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->addWidget(m_title, 1);
    headerRow->addWidget(m_icon);
    connect(header, &QPushButton::clicked, this, [this] {
        // The copy stays alive while it runs, even if the call leads to m_toggle being destroyed.
        // An empty callback makes the click do nothing.
        if (const std::function<void()> toggleNow = m_toggle) {
            toggleNow();
        }
    });

    auto *bodyHolder = new QWidget(this);
    m_body = new QVBoxLayout(bodyHolder);
    m_body->setContentsMargins(16, 0, 16, 12);
    // Starts hidden to agree with m_expanded, which begins as false.
    bodyHolder->setVisible(false);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(bodyHolder);
    layout->addWidget(divider);
    refreshIcon();
}

void MobilePreferencesSection::setTitle(const QString &title)
{
    m_title->setText(title);
}

QString MobilePreferencesSection::title() const
{
    return m_title->text();
}

void MobilePreferencesSection::setExpanded(bool expanded)
{
    m_expanded = expanded;
    // A layout can't be hidden itself, so the widget that holds it is.
    m_body->parentWidget()->setVisible(expanded);
    refreshIcon();
}

void MobilePreferencesSection::setContent(QWidget *content)
{
    m_content = content;
    m_body->addWidget(content);
}

void MobilePreferencesSection::refreshIcon()
{
    const QColor color = mkColor(MkViewContext::themeOf(this).colorScheme.onSurfaceVariant);
    // The colour is baked into the pixmap, so a new theme shows only after another call;
    // setExpanded makes one even when the state stays the same.
    m_icon->setPixmap(mkMaterialIconPixmap(m_expanded ? QStringLiteral("expand_less")
                                                      : QStringLiteral("expand_more"),
                                           24, color, devicePixelRatioF()));
    m_icon->setObjectName(m_expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
}
