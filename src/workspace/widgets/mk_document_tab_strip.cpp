/*
 * Shows the open documents as a scrolling row of tabs, with a menu that lists them all and
 * optional host buttons at either end, and reports the user's choices through callbacks. setInputs
 * stores the new inputs, swaps the host buttons, matches the tabs to the documents and, when the
 * active pane or the list of panes changed, schedules a scroll to the active tab. Tabs and menus
 * read the callbacks from m_inputs only when they are used, so the latest ones apply. Each
 * scheduled scroll carries a generation number, and a newer request makes the older ones void.
 */
#include "workspace/widgets/mk_document_tab_strip.h"

#include "l10n/mk_app_localizations.h"
#include "ui/mk_frame_callback.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_motion.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/mk_document_tab_button.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

namespace {

constexpr int kRowVerticalPadding = 3;
constexpr int kCompactRowHorizontalPadding = 4;
constexpr double kBackgroundOpacity = 0.88;
constexpr double kCompactBackgroundOpacity = 0.78;
constexpr int kCompactCornerRadius = 8;

// Qt has no stock text for a menu button's tooltip; this is the design system's English one.
QString documentMenuTooltip()
{
    return QStringLiteral("Show menu");
}

QString contextActionText(const AppLocalizations &texts, DocumentTabContextAction action)
{
    switch (action) {
    case DocumentTabContextAction::newTab:
        return texts.menuNewTab();
    case DocumentTabContextAction::moveToOtherPane:
        return texts.menuMoveTabToOtherPane();
    case DocumentTabContextAction::splitDown:
        return texts.menuSplitTabDown();
    case DocumentTabContextAction::close:
        return texts.menuCloseTab();
    case DocumentTabContextAction::closeOthers:
        return texts.menuCloseOtherTabs();
    case DocumentTabContextAction::closeAll:
        return texts.menuCloseAllTabs();
    }
    // Reached only by a value outside the enum. The switch has no default, so that compilers can
    // warn when a new action has no text.
    return {};
}

// Cuts a document menu entry's label so that the entry fits the menu's widest size.
void fitMenuEntryLabel(MkPopupMenu &menu, QWidgetAction &action, const QString &label)
{
    // An entry with another kind of widget keeps its label uncut.
    auto *view = qobject_cast<MkPopupMenuItemView *>(action.defaultWidget());
    if (view == nullptr) {
        return;
    }
    const QStyle *style = menu.style();
    const int frame = 2
        * (style->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, &menu)
           + style->pixelMetric(QStyle::PM_MenuHMargin, nullptr, &menu));
    const QMargins margins = view->layout()->contentsMargins();
    // Eliding needs the width of the text alone, so all that shares the row is taken off the
    // widest menu: the frame on both sides, the entry's margins, and the check mark's slot with
    // its gap.
    const int available = DocumentTabStrip::kDocumentMenuMaxWidth - frame - margins.left()
        - margins.right() - kMkPopupMenuCheckSlotWidth - kMkPopupMenuCheckGap;
    QLabel *text = view->label();
    text->setText(text->fontMetrics().elidedText(label, Qt::ElideRight, available));
}

} // namespace

DocumentTabStrip::DocumentTabStrip(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_tabRow(new QScrollArea(this))
    , m_tabRowContent(new QWidget)
    , m_tabRowLayout(new QHBoxLayout(m_tabRowContent))
    , m_menuButton(new QToolButton(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_tabRow->setFrameShape(QFrame::NoFrame);
    // The bars are hidden but still hold the scroll position, which the reveal code reads and
    // animates.
    m_tabRow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabRow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tabRow->setWidgetResizable(true);
    m_tabRow->setFocusPolicy(Qt::NoFocus);
    m_tabRow->viewport()->setAutoFillBackground(false);
    m_tabRowContent->setAutoFillBackground(false);
    m_tabRowLayout->setSpacing(0);
    // The stretch takes the spare width, so that the tabs keep their own widths at the left.
    // syncTabs relies on it being the last item.
    m_tabRowLayout->addStretch(1);
    // The content was made without a parent; the scroll area takes ownership here. Its layout has
    // to be in place before this call.
    m_tabRow->setWidget(m_tabRowContent);
    m_layout->addWidget(m_tabRow, 1);

    m_menuButton->setStyle(MkShellStyle::instance());
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFocusPolicy(Qt::NoFocus);
    m_menuButton->setIconSize(QSize(kMenuIconSize, kMenuIconSize));
    m_menuButton->setToolTip(documentMenuTooltip());
    m_menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(m_menuButton, &QToolButton::clicked, this, &DocumentTabStrip::showDocumentMenu);
    m_layout->addWidget(m_menuButton);

    // Comes last because it sizes the row, the menu button and the strip together.
    applyCompact();
}

DocumentTabStrip::~DocumentTabStrip() = default;

void DocumentTabStrip::setInputs(Inputs inputs)
{
    // Both are taken before the inputs are replaced, since the comparison below needs the old
    // state.
    const QList<MkOpenDocumentStatus> previous = m_inputs.documents;
    const MkDocumentPaneController *previousActive = activePane();
    m_inputs = std::move(inputs);

    placeHostButton(m_leading, m_inputs.leading, 0);
    placeHostButton(m_trailing, m_inputs.trailing, -1);
    applyCompact();
    syncTabs();

    // Only the panes and their order count, so a changed label does not scroll the row. Going from
    // A, B, C to A, C, B keeps the size but differs at index 1, which asks for a reveal.
    bool reorderedOrResized = previous.size() != m_inputs.documents.size();
    for (qsizetype index = 0; !reorderedOrResized && index < previous.size(); ++index) {
        reorderedOrResized = previous[index].controller != m_inputs.documents[index].controller;
    }
    if (activePane() != previousActive || reorderedOrResized) {
        scheduleActiveTabReveal();
    }
    update();
}

DocumentTabButton *DocumentTabStrip::tabFor(const MkDocumentPaneController *pane) const
{
    for (const Tab &tab : m_tabs) {
        if (tab.pane == pane) {
            return tab.button;
        }
    }
    return nullptr;
}

QList<MkDocumentPaneController *> DocumentTabStrip::tabKeys() const
{
    QList<MkDocumentPaneController *> keys;
    for (const Tab &tab : m_tabs) {
        keys.append(tab.pane);
    }
    return keys;
}

MkDocumentPaneController *DocumentTabStrip::activePane() const
{
    // If several documents are marked active, the first one counts. With none the result is null,
    // and a reveal then does nothing.
    for (const MkOpenDocumentStatus &status : m_inputs.documents) {
        if (status.isActive) {
            return status.controller;
        }
    }
    return nullptr;
}

// Brings the tabs in line with the documents in three steps: drop the tabs whose pane is gone,
// reuse or create one tab per listed pane, then put them into the layout in the documents' order.
// A pane that stays listed keeps its widget, so a press in progress on its tab survives a rebuild.
void DocumentTabStrip::syncTabs()
{
    const QList<MkOpenDocumentStatus> &documents = m_inputs.documents;
    const auto isListed = [&documents](const MkDocumentPaneController *pane) {
        return std::any_of(documents.begin(), documents.end(),
                           [pane](const MkOpenDocumentStatus &status) {
                               return status.controller == pane;
                           });
    };
    // A pane that is no longer listed loses its tab: one that comes back gets a new tab.
    for (auto tab = m_tabs.begin(); tab != m_tabs.end();) {
        if (isListed(tab->pane) && tab->button) {
            ++tab;
            continue;
        }
        if (tab->button) {
            m_tabRowLayout->removeWidget(tab->button);
            // The removal may have been started by a click on this very tab, so the deletion waits
            // for the event loop. Hiding takes the tab off the screen at once.
            tab->button->hide();
            tab->button->deleteLater();
        }
        tab = m_tabs.erase(tab);
    }

    QList<DocumentTabButton *> ordered;
    for (const MkOpenDocumentStatus &status : documents) {
        MkDocumentPaneController *pane = status.controller;
        // Documents without a pane get no tab, and a pane listed twice gets one, placed and
        // labelled by its first entry: A, B, A gives the tabs A, B.
        if (pane == nullptr || std::any_of(ordered.begin(), ordered.end(), [pane](auto *button) {
                return button->pane() == pane;
            })) {
            continue;
        }
        DocumentTabButton *button = tabFor(pane);
        if (button == nullptr) {
            button = new DocumentTabButton(pane, m_tabRowContent);
            m_tabs.append(Tab{pane, button});
        }
        button->setCompact(m_inputs.compact);
        button->setStatus(status);
        // The callbacks capture the strip and the pane but not the host's functions, so a host
        // function replaced or cleared later is respected.
        button->setCallbacks({
            .select = [this, pane] { if (m_inputs.onSelect) { m_inputs.onSelect(pane); } },
            .close = [this, pane] { if (m_inputs.onClose) { m_inputs.onClose(pane); } },
            .contextMenu = [this, pane](const QPoint &at) { showContextMenu(pane, at); },
        });
        ordered.append(button);
    }

    // The layout holds the tabs, then the stretch; rebuilt only when the order changed.
    bool sameOrder = m_tabRowLayout->count() == ordered.size() + 1;
    for (qsizetype index = 0; sameOrder && index < ordered.size(); ++index) {
        sameOrder = m_tabRowLayout->itemAt(int(index))->widget() == ordered[index];
    }
    if (!sameOrder) {
        // All tabs are taken out before the first is put back, so that each index counts only tabs
        // already placed. Inserting from 0 upwards keeps them all ahead of the stretch.
        for (DocumentTabButton *button : ordered) {
            m_tabRowLayout->removeWidget(button);
        }
        for (qsizetype index = 0; index < ordered.size(); ++index) {
            m_tabRowLayout->insertWidget(int(index), ordered[index]);
        }
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    for (DocumentTabButton *button : ordered) {
        button->show();
    }
}

// Puts a host's widget into the layout, at the end for a negative index. The strip takes the
// widget over: one that is replaced, or dropped by passing null, is deleted, so the host must not
// hand it in again. Passing the same widget leaves it untouched, and one that was destroyed
// elsewhere counts as an empty slot.
void DocumentTabStrip::placeHostButton(QPointer<QWidget> &slot, QWidget *widget, int index)
{
    if (slot == widget) {
        return;
    }
    if (slot) {
        m_layout->removeWidget(slot);
        slot->hide();
        slot->deleteLater();
    }
    slot = widget;
    if (widget != nullptr) {
        m_layout->insertWidget(index < 0 ? m_layout->count() : index, widget);
        widget->show();
    }
}

void DocumentTabStrip::applyCompact()
{
    const bool compact = m_inputs.compact;
    setFixedHeight(compact ? kCompactHeight : kHeight);
    const int horizontal = compact ? kCompactRowHorizontalPadding : 0;
    m_tabRowLayout->setContentsMargins(horizontal, kRowVerticalPadding, horizontal,
                                       kRowVerticalPadding);
    m_menuButton->setFixedWidth(compact ? kCompactMenuButtonWidth : kMenuButtonWidth);
    // Made anew on each call, so that the icon follows a changed theme.
    m_menuButton->setIcon(mkMaterialIcon(
        QStringLiteral("keyboard_arrow_down"),
        mkColor(MkViewContext::themeOf(this).colorScheme.onSurfaceVariant)));
    // Only a change of mode needs a new mask here; resizeEvent takes care of changed sizes.
    if (compact != m_compactApplied) {
        m_compactApplied = compact;
        updateMask();
    }
}

void DocumentTabStrip::updateMask()
{
    if (!m_inputs.compact) {
        clearMask();
        return;
    }
    // The rounded background alone would not stop the tabs and buttons from drawing over the
    // corners; the mask cuts the child widgets too.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCompactCornerRadius, kCompactCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void DocumentTabStrip::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Requests made while the strip was hidden did not scroll, so the active tab is revealed now.
    scheduleActiveTabReveal();
}

void DocumentTabStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void DocumentTabStrip::paintEvent(QPaintEvent *)
{
    QColor background = mkColor(MkViewContext::themeOf(this).colorScheme.surface);
    background.setAlphaF(m_inputs.compact ? kCompactBackgroundOpacity : kBackgroundOpacity);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    if (m_inputs.compact) {
        painter.drawRoundedRect(QRectF(rect()), kCompactCornerRadius, kCompactCornerRadius);
    } else {
        painter.drawRect(rect());
    }
}

void DocumentTabStrip::showDocumentMenu()
{
    // The menu entries carry indexes into this copy. The menu runs its own event loop, in which
    // setInputs may replace the list, and an index would then point to another document.
    const QList<MkOpenDocumentStatus> documents = m_inputs.documents;
    // The strip may be destroyed while the menu is open, and the menu with it as its child, so
    // both are watched and checked again afterwards.
    QPointer<DocumentTabStrip> self(this);
    QPointer<MkPopupMenu> menu = new MkPopupMenu(this);
    menu->setMinimumWidth(kDocumentMenuMinWidth);
    menu->setMaximumWidth(kDocumentMenuMaxWidth);
    // Menus do not show their entries' tooltips by default; here they give the whole label where
    // the entry cuts it.
    menu->setToolTipsVisible(true);
    for (qsizetype index = 0; index < documents.size(); ++index) {
        const MkOpenDocumentStatus &status = documents[index];
        QWidgetAction *entry =
            mkCheckedPopupMenuItem(menu, int(index), status.label, status.isActive);
        entry->setToolTip(mkPlainToolTip(status.label));
        fitMenuEntryLabel(*menu, *entry, status.label);
    }
    const std::optional<int> chosen =
        menu->execAs<int>(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    if (menu) {
        menu->deleteLater();
    }
    // No choice, or a strip that is gone, ends it here before any member is read.
    if (!self || !chosen || *chosen < 0 || *chosen >= documents.size()) {
        return;
    }
    if (m_inputs.onSelect) {
        m_inputs.onSelect(documents[*chosen].controller);
    }
}

// Moving and splitting are offered only when the host has set their callbacks. The other entries
// are always listed, and choosing one whose callback is not set does nothing.
QList<DocumentTabContextAction> DocumentTabStrip::contextActions() const
{
    QList<DocumentTabContextAction> actions{DocumentTabContextAction::newTab};
    if (m_inputs.onMoveToOtherPane) {
        actions.append(DocumentTabContextAction::moveToOtherPane);
    }
    if (m_inputs.onSplitDown) {
        actions.append(DocumentTabContextAction::splitDown);
    }
    actions.append({DocumentTabContextAction::close, DocumentTabContextAction::closeOthers,
                    DocumentTabContextAction::closeAll});
    return actions;
}

void DocumentTabStrip::showContextMenu(MkDocumentPaneController *pane,
                                       const QPoint &globalPosition)
{
    QPointer<DocumentTabStrip> self(this);
    QPointer<MkPopupMenu> menu = new MkPopupMenu(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    for (DocumentTabContextAction action : contextActions()) {
        // Each entry carries its action as an int, which is turned back into the enum once the
        // menu returns it.
        mkPopupMenuItem(menu, contextActionText(texts, action), int(action));
    }
    const std::optional<int> chosen = menu->execAs<int>(globalPosition);
    if (menu) {
        menu->deleteLater();
    }
    // As in the document menu, the strip may have gone while the menu was open, so this check
    // comes before runContextAction.
    if (!self || !chosen) {
        return;
    }
    runContextAction(DocumentTabContextAction(*chosen), pane);
}

void DocumentTabStrip::runContextAction(DocumentTabContextAction action,
                                        MkDocumentPaneController *pane) const
{
    const auto call = [pane](const PaneCallback &callback) {
        if (callback) {
            callback(pane);
        }
    };
    switch (action) {
    case DocumentTabContextAction::newTab:
        return call(m_inputs.onNewTab);
    case DocumentTabContextAction::moveToOtherPane:
        return call(m_inputs.onMoveToOtherPane);
    case DocumentTabContextAction::splitDown:
        return call(m_inputs.onSplitDown);
    case DocumentTabContextAction::close:
        return call(m_inputs.onClose);
    case DocumentTabContextAction::closeOthers:
        return call(m_inputs.onCloseOthers);
    case DocumentTabContextAction::closeAll:
        // Closing all tabs concerns no single pane, so this callback takes no argument and cannot
        // go through the helper above.
        if (m_inputs.onCloseAll) {
            m_inputs.onCloseAll();
        }
        return;
    }
}

// ---- revealing the active tab ----

void DocumentTabStrip::scheduleActiveTabReveal()
{
    // Counted up even for a hidden strip, which voids any reveal still waiting.
    const quint64 generation = ++m_revealGeneration;
    // A hidden strip paints no frame; it reveals when it is shown.
    if (!isVisible()) {
        return;
    }
    // New or resized tabs get their final positions only once the layout has run, so the scroll
    // waits for a frame. If requests 4 and 5 come before that frame, the callback of 4 finds the
    // counter at 5 and does nothing.
    mkAfterNextFrame(this, [this, generation] {
        if (isRevealCurrent(generation)) {
            revealActiveTab(generation);
        }
    });
}

bool DocumentTabStrip::isRevealCurrent(quint64 generation) const
{
    return generation == m_revealGeneration && isVisible();
}

// Scrolls in up to two steps: first back to the tab's start if that is cut off on the left, then
// on to its end if that is cut off on the right. With a viewport of 300 at scroll value 200, a tab
// from 450 to 550 passes the visible end of 500, so the row scrolls to 550 - 300 = 250. For a tab
// wider than the viewport the second step wins, and its end is shown.
void DocumentTabStrip::revealActiveTab(quint64 generation)
{
    DocumentTabButton *tab = tabFor(activePane());
    if (tab == nullptr || !tab->isVisible() || m_tabRow->widget() != m_tabRowContent) {
        return;
    }
    // Positions inside the row's content, which the scroll value shifts.
    QScrollBar *bar = m_tabRow->horizontalScrollBar();
    const auto revealEnd = [this, generation, bar] {
        // Looked up again, because this may run after an animation, when the tab may be gone or
        // another one active.
        DocumentTabButton *current = tabFor(activePane());
        if (current == nullptr || !current->isVisible()) {
            return;
        }
        // QRect::right() is the last pixel inside the tab, so one more gives its end.
        const int end = current->geometry().right() + 1;
        const int visibleEnd = bar->value() + m_tabRow->viewport()->width();
        if (end > visibleEnd) {
            scrollRowTo(end - m_tabRow->viewport()->width(), generation, {});
        }
    };
    if (tab->x() < bar->value()) {
        scrollRowTo(tab->x(), generation, revealEnd);
    } else {
        revealEnd();
    }
}

// Moves the row to a value and runs `then` once it has arrived. The follow-up is dropped if a
// newer reveal was scheduled or the strip was hidden during the animation.
void DocumentTabStrip::scrollRowTo(int value, quint64 generation, std::function<void()> then)
{
    QScrollBar *bar = m_tabRow->horizontalScrollBar();
    // The row cannot scroll past its ends, so the follow-up has to measure from the bar's real
    // value and not from the one asked for.
    value = std::clamp(value, bar->minimum(), bar->maximum());
    if (m_scrollAnimation) {
        // An animation stopped before its end does not emit finished, so its follow-up does not
        // run.
        m_scrollAnimation->stop(); // deletes it
    }
    const std::chrono::milliseconds duration =
        MkMotion::durationOf(this, std::chrono::milliseconds(kRevealDurationMs));
    // With no motion wanted, or no distance to cover, the follow-up still has to run, since the
    // tab's end may be out of view.
    if (duration.count() == 0 || value == bar->value()) {
        bar->setValue(value);
        if (then) {
            then();
        }
        return;
    }
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(int(duration.count()));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(value);
    connect(animation, &QPropertyAnimation::finished, this,
            [this, generation, then = std::move(then)] {
                if (then && isRevealCurrent(generation)) {
                    then();
                }
            });
    m_scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
