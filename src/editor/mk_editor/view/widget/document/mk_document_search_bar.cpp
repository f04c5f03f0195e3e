/*
 * Builds and paints the find-and-replace bar as a framed widget over the document. The constructor
 * creates the child controls once; after that refresh() brings the counter, toggles, enabled
 * states, icons and colours in line with the view's root view model and the current theme. Typing
 * in the find field and clicks on the search buttons go to the view first and then call refresh(),
 * while showing the replace row, closing and replacing go out through the callbacks. Key events of
 * both fields pass through eventFilter(), which offers them to the key callback before the field
 * sees them.
 */
#include "editor/mk_editor/view/widget/document/mk_document_search_bar.h"

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include "editor/mk_editor/view/widget/document/mk_painted_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each value has its own case in the switch of searchBarIcon(), which has no default: a new glyph
// needs its strokes there or nothing is drawn for it.
enum class SearchBarGlyph { search, arrowUp, arrowDown, findReplace, close, swap };

// The bar's icons, drawn as strokes so they take the scheme's colours at any scale.
QIcon searchBarIcon(SearchBarGlyph glyph, int size, const QColor &color)
{
    // The stroke grows with the icon, 1.8 at size 18 and 2.0 at size 20; below size 15 the floor
    // of 1.5 keeps it from getting thinner.
    const QPen pen(color, std::max(1.5, size / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // Every coordinate below is a fraction of s, so one set of strokes serves all icon sizes.
    return mkPaintedIcon(size, pen, [glyph](QPainter &painter, qreal s) {
        const auto arrowHead = [&](QPointF tip, QPointF back1, QPointF back2) {
            painter.drawLine(tip, back1);
            painter.drawLine(tip, back2);
        };
        switch (glyph) {
        case SearchBarGlyph::search:
            painter.drawEllipse(QRectF(s * 0.15, s * 0.15, s * 0.5, s * 0.5));
            painter.drawLine(QPointF(s * 0.58, s * 0.58), QPointF(s * 0.85, s * 0.85));
            break;
        case SearchBarGlyph::arrowUp:
            painter.drawLine(QPointF(s / 2, s * 0.2), QPointF(s / 2, s * 0.8));
            arrowHead(QPointF(s / 2, s * 0.2), QPointF(s * 0.25, s * 0.45), QPointF(s * 0.75, s * 0.45));
            break;
        case SearchBarGlyph::arrowDown:
            painter.drawLine(QPointF(s / 2, s * 0.2), QPointF(s / 2, s * 0.8));
            arrowHead(QPointF(s / 2, s * 0.8), QPointF(s * 0.25, s * 0.55), QPointF(s * 0.75, s * 0.55));
            break;
        case SearchBarGlyph::findReplace:
            painter.drawEllipse(QRectF(s * 0.3, s * 0.3, s * 0.4, s * 0.4));
            painter.drawLine(QPointF(s * 0.64, s * 0.64), QPointF(s * 0.88, s * 0.88));
            // QPainter takes arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock: this arc starts at 100 degrees and spans 120, down the left side to 220.
            painter.drawArc(QRectF(s * 0.12, s * 0.12, s * 0.76, s * 0.76), 100 * 16, 120 * 16);
            arrowHead(QPointF(s * 0.17, s * 0.33), QPointF(s * 0.1, s * 0.18), QPointF(s * 0.32, s * 0.3));
            break;
        case SearchBarGlyph::close:
            painter.drawLine(QPointF(s * 0.25, s * 0.25), QPointF(s * 0.75, s * 0.75));
            painter.drawLine(QPointF(s * 0.75, s * 0.25), QPointF(s * 0.25, s * 0.75));
            break;
        case SearchBarGlyph::swap:
            painter.drawLine(QPointF(s * 0.15, s * 0.35), QPointF(s * 0.85, s * 0.35));
            arrowHead(QPointF(s * 0.85, s * 0.35), QPointF(s * 0.65, s * 0.18), QPointF(s * 0.65, s * 0.52));
            painter.drawLine(QPointF(s * 0.15, s * 0.68), QPointF(s * 0.85, s * 0.68));
            arrowHead(QPointF(s * 0.15, s * 0.68), QPointF(s * 0.35, s * 0.51), QPointF(s * 0.35, s * 0.85));
            break;
        }
    });
}

// The click handler is copied into the connection, so it outlives the caller's argument, and an
// empty one makes the click do nothing. The button takes no focus, which leaves the keyboard in
// the field the user was typing in.
QToolButton *makeSearchBarButton(QWidget *parent, const std::function<void()> &onClick)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(30, 30);
    QObject::connect(button, &QToolButton::clicked, parent, [onClick] {
        if (onClick) {
            onClick();
        }
    });
    return button;
}

// Zero counts as a colour the scheme leaves unset: with onSurfaceVariant at 0, for example, the
// caller gets the onSurface it passed as fallback. A scheme therefore can't ask for fully
// transparent black here.
QColor searchBarColor(MkArgb argb, MkArgb fallback)
{
    return QColor::fromRgba(argb != 0 ? argb : fallback);
}

// refresh() runs on each edit, so the palette is only replaced when the colour really differs; an
// unconditional setPalette() would cause needless palette handling and repaints. Setting the role
// without a colour group writes it for the active, inactive and disabled groups alike.
void setTextColor(QWidget &widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget.palette();
    if (palette.color(role) != color) {
        palette.setColor(role, color);
        widget.setPalette(palette);
    }
}

} // namespace

// The order matters: build() copies handlers out of m_callbacks, and refresh() dereferences the
// children that build() creates. With no view set yet, the first refresh shows the empty state.
MkDocumentSearchBar::MkDocumentSearchBar(Callbacks callbacks, QWidget *parent)
    : QFrame(parent), m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("documentSearchBar"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::NoFocus);
    build();
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    refresh();
}

// An area 1000 wide at x 0 puts a 460 wide bar at x 508, since 1000 - 32 - 460 = 508. In an area
// 300 wide the bar shrinks to 300 and the left clamp holds it at x 0, giving up the right inset. A
// negative area width counts as 0; the height is never clamped.
QRect MkDocumentSearchBar::geometryIn(const QRect &area, const QSize &size)
{
    const int width = std::min(size.width(), std::max(0, area.width()));
    const int left = std::max(area.left(), area.left() + area.width() - kRightInset - width);
    return QRect(left, area.top() + kTopInset, width, size.height());
}

// The height is 40 with the find row alone and 40 + 42 = 82 with the replace row, so m_showReplace
// has to be current before this is asked.
QSize MkDocumentSearchBar::sizeHint() const
{
    return QSize(kWidth, m_showReplace ? kRowHeight + kReplaceRowHeight : kRowHeight);
}

// Runs once, from the constructor. The order of the addWidget() calls is the order on screen, and
// the stretch of 1 lets the text field take the width that the fixed-size controls leave over.
void MkDocumentSearchBar::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *firstRow = new QWidget(this);
    firstRow->setFixedHeight(kRowHeight);
    auto *first = new QHBoxLayout(firstRow);
    first->setContentsMargins(0, 0, 4, 0);
    first->setSpacing(0);
    first->addSpacing(10);
    m_searchIcon = new QLabel(firstRow);
    m_searchIcon->setFixedSize(18, 18);
    first->addWidget(m_searchIcon);
    first->addSpacing(8);
    m_searchField = new QLineEdit(firstRow);
    m_searchField->setFrame(false);
    m_searchField->installEventFilter(this);
    // textEdited fires for the user's typing but not for setText() or clear(), so code that fills
    // the field must pass the query to the view itself. The viewport anchor is begun before the
    // query changes.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString &text) {
        beginUserViewportAnchor();
        if (m_view) {
            m_view->updateSearchQuery(text);
        }
        refresh();
    });
    first->addWidget(m_searchField, 1);
    m_counter = new QLabel(firstRow);
    m_counter->setTextFormat(Qt::PlainText);
    m_counter->setAlignment(Qt::AlignCenter);
    m_counter->setFixedWidth(kCounterWidth);
    QFont counterFont = m_counter->font();
    counterFont.setPixelSize(12);
    m_counter->setFont(counterFont);
    first->addWidget(m_counter);

    // Buttons that run one search operation of the view and redraw from its new state.
    const auto viewButton = [this, firstRow, first](std::function<void(MkDocumentView &)> action) {
        // The refresh also runs without a view. A checkable button flips its own check mark when
        // clicked, and refresh() then sets it back to the flag the view model really holds.
        QToolButton *button = makeSearchBarButton(firstRow, [this, action] {
            if (m_view) {
                action(*m_view);
            }
            refresh();
        });
        first->addWidget(button);
        return button;
    };
    const auto makeToggle = [](QToolButton *button, const QString &text, QFont::Weight weight) {
        button->setCheckable(true);
        button->setText(text);
        QFont font = button->font();
        font.setPixelSize(13);
        font.setWeight(weight);
        button->setFont(font);
    };
    // The explicit return type keeps this a reference; a deduced one would return the root view
    // model by value.
    const auto root = [](MkDocumentView &view) -> const MkDocumentRootNodeViewModel & {
        return view.documentViewModel().rootNodeViewModel();
    };
    m_caseToggle = viewButton([root](MkDocumentView &view) {
        view.setSearchCaseSensitive(!root(view).caseSensitive());
    });
    makeToggle(m_caseToggle, QStringLiteral("Aa"), QFont::DemiBold);
    m_wholeWordToggle = viewButton(
        [root](MkDocumentView &view) { view.setSearchWholeWord(!root(view).wholeWord()); });
    makeToggle(m_wholeWordToggle, QStringLiteral("W"), QFont::Bold);
    // The argument means backwards: true steps to the previous match, false to the next.
    m_previousButton = viewButton([](MkDocumentView &view) { view.activateNextSearchMatch(true); });
    m_previousButton->setIconSize(QSize(20, 20));
    m_nextButton = viewButton([](MkDocumentView &view) { view.activateNextSearchMatch(false); });
    m_nextButton->setIconSize(QSize(20, 20));
    // This button and the close button call their handlers directly, with no refresh() here;
    // whoever supplies the callbacks brings the bar up to date. The handlers are copied now, so a
    // later change to m_callbacks would not reach the buttons.
    m_showReplaceButton = makeSearchBarButton(firstRow, m_callbacks.onShowReplace);
    m_showReplaceButton->setIconSize(QSize(18, 18));
    first->addWidget(m_showReplaceButton);
    m_closeButton = makeSearchBarButton(firstRow, m_callbacks.onClose);
    m_closeButton->setIconSize(QSize(18, 18));
    first->addWidget(m_closeButton);
    column->addWidget(firstRow);

    m_replaceRow = new QWidget(this);
    m_replaceRow->setFixedHeight(kReplaceRowHeight);
    auto *second = new QHBoxLayout(m_replaceRow);
    second->setContentsMargins(0, 0, 8, 0);
    second->setSpacing(0);
    second->addSpacing(10);
    m_swapIcon = new QLabel(m_replaceRow);
    m_swapIcon->setFixedSize(18, 18);
    second->addWidget(m_swapIcon);
    second->addSpacing(8);
    m_replaceField = new QLineEdit(m_replaceRow);
    m_replaceField->setFrame(false);
    m_replaceField->installEventFilter(this);
    // The replacement text is not forwarded while it is typed; it stays in the field until a
    // replace reads it.
    connect(m_replaceField, &QLineEdit::textEdited, this, [this] { beginUserViewportAnchor(); });
    second->addWidget(m_replaceField, 1);
    const auto textButton = [this, second](const std::function<void()> &onClick) {
        QToolButton *button = makeSearchBarButton(m_replaceRow, onClick);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The helper fixed the button at 30 by 30. Widening the limits to 30 to 120 lets it fit a
        // translated label, while the height remains 30.
        button->setMinimumWidth(30);
        button->setMaximumWidth(120);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        second->addWidget(button);
        return button;
    };
    m_replaceButton = textButton(m_callbacks.onReplace);
    m_replaceAllButton = textButton(m_callbacks.onReplaceAll);
    column->addWidget(m_replaceRow);
    // Matches the initial m_showReplace of false. setShowReplace(false) returns early in that
    // state and would not hide the row.
    m_replaceRow->setVisible(false);
    applyTexts();
}

// Called at the end of build() and again on a language change, so it needs every control to exist
// and must stay repeatable. Texts that depend on the search state are set in refresh() instead.
void MkDocumentSearchBar::applyTexts()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    m_caseToggle->setToolTip(texts.uiMatchCase());
    m_wholeWordToggle->setToolTip(texts.uiWholeWord());
    m_previousButton->setToolTip(texts.uiPrevious());
    m_nextButton->setToolTip(texts.onboardingNext());
    m_showReplaceButton->setToolTip(texts.uiShowReplaceControls());
    m_closeButton->setToolTip(texts.actionClose());
    m_replaceField->setPlaceholderText(texts.uiReplace());
    m_replaceButton->setText(texts.uiReplace());
    m_replaceButton->setToolTip(texts.uiReplaceCurrent());
    m_replaceAllButton->setText(texts.uiAll());
    m_replaceAllButton->setToolTip(texts.uiReplaceAll());
}

// Setting the same view again does not refresh; a caller that wants the current state must call
// refresh() itself.
void MkDocumentSearchBar::setView(MkDocumentView *view)
{
    if (m_view == view) {
        return;
    }
    m_view = view;
    refresh();
}

void MkDocumentSearchBar::setShowReplace(bool showReplace)
{
    if (m_showReplace == showReplace) {
        return;
    }
    m_showReplace = showReplace;
    m_replaceRow->setVisible(showReplace);
    // updateGeometry() tells a parent layout about the new size hint, and the resize covers a bar
    // that no layout manages. The width stays as it is and the height goes from 40 to 82 or back.
    updateGeometry();
    resize(width(), sizeHint().height());
}

void MkDocumentSearchBar::refresh()
{
    // These defaults are what a missing or disposed view shows: "0 / 0", both toggles off and the
    // match buttons disabled.
    qsizetype count = 0;
    qsizetype active = -1;
    bool hasQuery = false;
    bool caseSensitive = false;
    bool wholeWord = false;
    if (m_view && !m_view->isDisposed()) {
        const MkDocumentRootNodeViewModel &root = m_view->documentViewModel().rootNodeViewModel();
        count = root.searchMatchCount();
        active = root.activeSearchMatchIndex();
        hasQuery = root.hasSearchQuery();
        caseSensitive = root.caseSensitive();
        wholeWord = root.wholeWord();
    }
    // An empty query with no matches is not a failure; only a stored query that finds nothing
    // turns the text to the error colour.
    m_noResults = hasQuery && count == 0;
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    const QColor error = QColor::fromRgba(scheme.error);
    const QColor variant = searchBarColor(scheme.onSurfaceVariant, scheme.onSurface);
    const QColor primary = QColor::fromRgba(scheme.primary);
    const QColor textColor = m_noResults ? error : variant;

    // The index is zero-based and -1 when no match is active: index 2 of 7 reads "3 / 7", and -1
    // of 7 is raised to 0 and reads "1 / 7".
    m_counter->setText(count > 0 ? QStringLiteral("%1 / %2").arg(std::max<qsizetype>(active, 0) + 1).arg(count)
                                 : QStringLiteral("0 / 0"));
    setTextColor(*m_counter, QPalette::WindowText, textColor);
    setTextColor(*m_searchField, QPalette::Text, textColor);
    setTextColor(*m_searchField, QPalette::PlaceholderText, m_noResults ? error : variant);
    m_searchField->setPlaceholderText(m_noResults ? QStringLiteral("No results")
                                                  : QStringLiteral("Find"));

    // setChecked() emits toggled but not clicked, so it does not run the button's action again.
    m_caseToggle->setChecked(caseSensitive);
    setTextColor(*m_caseToggle, QPalette::ButtonText, caseSensitive ? primary : variant);
    m_wholeWordToggle->setChecked(wholeWord);
    setTextColor(*m_wholeWordToggle, QPalette::ButtonText, wholeWord ? primary : variant);

    const bool hasMatches = count > 0;
    m_previousButton->setEnabled(hasMatches);
    m_nextButton->setEnabled(hasMatches);
    m_replaceButton->setEnabled(hasMatches);
    m_replaceAllButton->setEnabled(hasMatches);

    const QColor onSurface = QColor::fromRgba(scheme.onSurface);
    // Icons are redrawn on every refresh because their colours are baked into the pixmaps and
    // would otherwise keep those of an earlier scheme.
    m_searchIcon->setPixmap(searchBarIcon(SearchBarGlyph::search, 18, variant).pixmap(18, 18));
    m_swapIcon->setPixmap(searchBarIcon(SearchBarGlyph::swap, 18, variant).pixmap(18, 18));
    m_previousButton->setIcon(searchBarIcon(SearchBarGlyph::arrowUp, 20, onSurface));
    m_nextButton->setIcon(searchBarIcon(SearchBarGlyph::arrowDown, 20, onSurface));
    m_showReplaceButton->setIcon(searchBarIcon(SearchBarGlyph::findReplace, 18, onSurface));
    m_closeButton->setIcon(searchBarIcon(SearchBarGlyph::close, 18, onSurface));
    const QColor surface = QColor::fromRgba(scheme.surface);
    for (QLineEdit *field : {m_searchField, m_replaceField}) {
        setTextColor(*field, QPalette::Base, surface);
    }
    setTextColor(*m_replaceField, QPalette::Text, onSurface);
    update();
}

// The pointer clears itself once the view is destroyed, but a view can be disposed while it still
// exists, hence both checks.
void MkDocumentSearchBar::beginUserViewportAnchor() const
{
    if (m_view && !m_view->isDisposed()) {
        m_view->beginUserViewportAnchor();
    }
}

// Returning true keeps the event from the field. Presses, releases and shortcut overrides are all
// offered to the callback, but only a press begins the viewport anchor. Accepting a
// ShortcutOverride makes Qt deliver the key as an ordinary press instead of triggering a shortcut.
// Without a callback the field handles its keys as usual.
bool MkDocumentSearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_searchField && watched != m_replaceField) {
        return QFrame::eventFilter(watched, event);
    }
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease
        && type != QEvent::ShortcutOverride) {
        return QFrame::eventFilter(watched, event);
    }
    auto &key = static_cast<QKeyEvent &>(*event);
    if (type == QEvent::KeyPress) {
        beginUserViewportAnchor();
    }
    const bool handled = m_callbacks.onKeyEvent && m_callbacks.onKeyEvent(key);
    if (handled) {
        key.accept();
    }
    return handled;
}

void MkDocumentSearchBar::paintEvent(QPaintEvent *)
{
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(searchBarColor(scheme.outlineVariant, scheme.onBackground), 1));
    painter.setBrush(QColor::fromRgba(scheme.surface));
    // The half-pixel inset centres the 1 px outline on whole pixels, so antialiasing doesn't smear
    // it over two: a bar of 460 by 40 draws a rectangle of 459 by 39 from (0.5, 0.5).
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

void MkDocumentSearchBar::mousePressEvent(QMouseEvent *event)
{
    // QWidget's default handler ignores a press, which would pass it on to the parent.
    event->accept();
}

void MkDocumentSearchBar::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void MkDocumentSearchBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void MkDocumentSearchBar::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        applyTexts();
    }
}
