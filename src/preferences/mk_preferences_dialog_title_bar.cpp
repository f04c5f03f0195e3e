/*
 * Lays out the preferences window's title row and turns left-button drags on it into movement
 * steps. An event filter on the drag zone remembers the pointer's global position at the press,
 * hands each move's difference to the drag callback and forgets the position on release. Without a
 * callback the zone is inert.
 */
#include "preferences/mk_preferences_dialog_title_bar.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

PreferencesDialogTitleBar::PreferencesDialogTitleBar(std::function<void()> close, QWidget *parent)
    : QWidget(parent)
{
    m_dragZone = new QWidget(this);
    m_dragZone->installEventFilter(this);
    m_title = new QLabel(m_dragZone);
    m_title->setTextFormat(Qt::PlainText);
    QFont font = m_title->font();
    mkScalePreferencesFont(font, 1.2);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    // The drags land on the zone, not on the label over it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *zoneLayout = new QHBoxLayout(m_dragZone);
    zoneLayout->setContentsMargins(16, 0, 8, 0);
    zoneLayout->addWidget(m_title, 1);

    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIconSize(QSize(20, 20));
    // Reachable with the Tab key, while a mouse click leaves the focus where it was.
    m_close->setFocusPolicy(Qt::TabFocus);
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Copied: closing removes this row.
        if (const std::function<void()> closeNow = m_closeAction) {
            closeNow();
        }
    });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 6, 4);
    row->setSpacing(0);
    row->addWidget(m_dragZone, 1);
    row->addWidget(m_close);
    setMinimumHeight(44);
    m_closeAction = std::move(close);
    // Both calls use the widgets made above, so they come last. The empty callback starts the row
    // without dragging.
    retranslate();
    setTitleDrag({});
}

void PreferencesDialogTitleBar::setTitleDrag(std::function<void(const QPointF &)> titleDrag)
{
    m_titleDrag = std::move(titleDrag);
    if (!m_titleDrag) {
        // Ends a drag in progress, so that a later callback does not begin with a jump from an old
        // position. Replacing one callback by another keeps the drag going.
        m_dragGlobal.reset();
    }
    m_dragZone->setCursor(m_titleDrag ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

void PreferencesDialogTitleBar::retranslate()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_title->setText(texts.preferencesTitle());
    m_close->setToolTip(texts.actionClose());
    m_close->setAccessibleName(texts.actionClose());
    // The colour is fixed into the icon here, so a theme change needs this method again.
    m_close->setIcon(mkMaterialIcon(QStringLiteral("close"),
                                    mkColor(MkViewContext::themeOf(this).colorScheme.onSurface)));
}

bool PreferencesDialogTitleBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_dragZone || !m_titleDrag) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Global coordinates, because local ones would shift as the window moves under the
            // pointer.
            m_dragGlobal = mouse->globalPosition();
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_dragGlobal && (mouse->buttons() & Qt::LeftButton)) {
            const QPointF delta = mouse->globalPosition() - *m_dragGlobal;
            // Updated before the callback, so each step counts once: a press at (100, 50) and
            // moves to (104, 50) and (110, 52) give (4, 0) and (6, 2).
            m_dragGlobal = mouse->globalPosition();
            if (!delta.isNull()) {
                // Copied: moving the window builds the dialog's inputs again.
                const std::function<void(const QPointF &)> drag = m_titleDrag;
                drag(delta);
            }
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // The release of any button ends the drag, and the event still goes on to the base class.
        m_dragGlobal.reset();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
