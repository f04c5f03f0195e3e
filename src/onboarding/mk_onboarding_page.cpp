/*
 * Builds a paged introduction with a header, a pager of screenshot steps and a navigation area,
 * and runs the action the user ends it with. Buttons, indicators and released drags ask goToPage
 * for a page; the pager reports the change, and onPageChanged stores the index from which
 * refreshNavigation derives what is shown. Skip, start and file-access clicks go through complete,
 * which keeps m_busy set until runCompletion has awaited the action. refreshNavigation has to
 * follow a change of m_currentIndex or m_busy, and both it and retranslate need the widgets the
 * constructor builds first.
 */
#include "onboarding/mk_onboarding_page.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "onboarding/mk_onboarding_views.h"
#include "platform/app/mk_app_assets.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_motion.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <exception>

namespace {

// Upper limits in pixels, handed to centredColumn; in a narrower window the content simply gets
// less.
constexpr int kNavigationMaximumWidth = 720;
constexpr int kStepMaximumWidth = 960;
constexpr int kBodyMaximumWidth = 590;
constexpr int kStartRowMaximumWidth = 380;

// Lays a text style over an existing font. Parts the style leaves unset keep the font's own value,
// and an explicit `weight` wins over the style's: step titles pass 600 and come out semi-bold
// whatever headlineMedium says.
QFont fontOf(const MkTextStyle &style, QFont font, std::optional<int> weight = std::nullopt)
{
    if (style.fontSize) {
        font.setPixelSize(qRound(*style.fontSize));
    }
    if (const std::optional<int> chosen = weight ? weight : style.fontWeight) {
        font.setWeight(static_cast<QFont::Weight>(*chosen));
    }
    return font;
}

// A colour value of 0 counts as unset, so fully transparent black cannot be chosen through a theme
// here.
QColor orFallback(MkArgb color, MkArgb fallback)
{
    return mkColor(color != 0 ? color : fallback);
}

// A column at most `maximumWidth` wide, centred in a full-width row.
QWidget *centredColumn(QWidget *content, int maximumWidth, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setMaximumWidth(maximumWidth);
    // Only the horizontal policy is replaced; the vertical one stays as the content had it.
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    // The content takes the width up to its maximum; the two stretches share what is left.
    layout->addStretch(0);
    // In a row 1000 wide, a maximum of 720 leaves 280, which is 140 on either side.
    layout->addWidget(content, 1);
    layout->addStretch(0);
    return row;
}

} // namespace

// The order of steps matters: the layout must exist before buildHeader adds to it, the header goes
// in before the pager so it sits on top, and the labels are filled last, once every widget is
// there.
MkOnboardingPage::MkOnboardingPage(Action onSkip, Action onStart, Action onAllowFileAccess,
                                   bool canRequestFileAccess, QWidget *parent,
                                   std::shared_ptr<const MkAppAssets> assets)
    : QWidget(parent)
    , m_onSkip(std::move(onSkip))
    , m_onStart(std::move(onStart))
    , m_onAllowFileAccess(std::move(onAllowFileAccess))
    , m_canRequestFileAccess(canRequestFileAccess)
    , m_assets(assets ? std::move(assets) : MkAppAssets::bundle())
    , m_content(buildOnboardingPageContent(MkViewContext::localizationsOf(parent),
                                          canRequestFileAccess))
{
    setObjectName(QStringLiteral("onboarding"));
    // The page paints its own base colour, as a child widget would otherwise let its parent show
    // through.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader(this);
    m_pager = new MkOnboardingPager(this);
    m_pager->setObjectName(QStringLiteral("onboarding-pages"));
    layout->addWidget(m_pager, 1);

    const MkColorScheme &colors = MkViewContext::themeOf(parent).colorScheme;
    const MkTextTheme &text = MkViewContext::themeOf(parent).textTheme;
    for (const OnboardingPageContent &page : m_content) {
        auto *step = new QWidget;
        // retranslate looks the step up by this name, so both places must build it alike and page
        // ids must be unique.
        step->setObjectName(QStringLiteral("onboarding-content-") + page.id);
        step->setAccessibleName(page.title);
        auto *stepLayout = new QVBoxLayout;
        stepLayout->setContentsMargins(24, 4, 24, 4);
        stepLayout->setSpacing(0);
        // Created without a parent: centredColumn's layout adopts it below.
        auto *column = new QWidget;
        column->setLayout(stepLayout);
        auto *screenshots = new QHBoxLayout;
        screenshots->setSpacing(12);
        for (const QString &path : page.desktopScreenshots) {
            auto *screenshot = new MkOnboardingScreenshot(path, m_assets, column);
            screenshot->setColors(orFallback(colors.surfaceContainerLow, colors.surface),
                                  orFallback(colors.outlineVariant, colors.onBackground),
                                  orFallback(colors.onSurfaceVariant, colors.onSurface));
            screenshots->addWidget(screenshot, 1);
        }
        // The only stretch in the column, so the screenshots get the height that title and body
        // leave over.
        stepLayout->addLayout(screenshots, 1);
        stepLayout->addSpacing(16);
        auto *title = new QLabel(page.title, column);
        // Plain text keeps QLabel from reading markup into a translated string.
        title->setTextFormat(Qt::PlainText);
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        title->setFont(fontOf(text.headlineMedium, title->font(), 600));
        stepLayout->addWidget(title);
        stepLayout->addSpacing(12);
        auto *body = new QLabel(page.body, column);
        body->setTextFormat(Qt::PlainText);
        body->setAlignment(Qt::AlignCenter);
        body->setWordWrap(true);
        body->setFont(fontOf(text.bodyLarge, body->font()));
        // A changed copy is set back, with just the role replaced that QLabel draws its text in.
        QPalette bodyPalette = body->palette();
        bodyPalette.setColor(QPalette::WindowText,
                             orFallback(colors.onSurfaceVariant, colors.onSurface));
        body->setPalette(bodyPalette);
        stepLayout->addWidget(centredColumn(body, kBodyMaximumWidth, column));
        auto *stepOuter = new QVBoxLayout(step);
        stepOuter->setContentsMargins(0, 0, 0, 0);
        stepOuter->addWidget(centredColumn(column, kStepMaximumWidth, step));
        // These lists run parallel to m_content: entry n belongs to page n, which retranslate
        // relies on.
        m_stepTitles.append(title);
        m_stepBodies.append(body);
        m_pager->addPage(step);
    }
    // onPageChanged uses the indicators and buttons that buildNavigation creates further down, so
    // no page change may be triggered between here and there.
    connect(m_pager, &MkOnboardingPager::pageChanged, this, &MkOnboardingPage::onPageChanged);
    connect(m_pager, &MkOnboardingPager::dragReleased, this, &MkOnboardingPage::goToPage);

    auto *navigation = new QWidget(this);
    buildNavigation(navigation);
    layout->addWidget(centredColumn(navigation, kNavigationMaximumWidth, this));

    // Header and navigation buttons were created without text and get it here for the first time.
    retranslate();
    // Without a view context the page keeps the texts it was built with.
    if (MkViewContext *context = MkViewContext::of(parent)) {
        connect(context, &MkViewContext::changed, this, &MkOnboardingPage::retranslate);
    }
    refreshNavigation();
}

// Maps the argument bundle onto the main constructor: onFinish becomes the start action and
// onFinishWithFileAccess the file-access action.
MkOnboardingPage::MkOnboardingPage(MkOnboardingPageArguments arguments, QWidget *parent,
                                   std::shared_ptr<const MkAppAssets> assets)
    : MkOnboardingPage(std::move(arguments.onSkip), std::move(arguments.onFinish),
                       std::move(arguments.onFinishWithFileAccess),
                       arguments.canRequestBroadAccess, parent, std::move(assets))
{
}

void MkOnboardingPage::buildHeader(QWidget *area)
{
    const MkThemeData &theme = MkViewContext::themeOf(parentWidget());
    auto *header = new QHBoxLayout;
    header->setContentsMargins(20, 10, 12, 0);
    m_title = new QLabel(area);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(fontOf(theme.textTheme.titleMedium, m_title->font()));
    m_skipButton = new QPushButton(area);
    m_skipButton->setObjectName(QStringLiteral("onboarding-skip"));
    mkStyleTextButton(m_skipButton, mkColor(theme.colorScheme.primary));
    connect(m_skipButton, &QPushButton::clicked, this, [this] { complete(m_onSkip); });
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(m_skipButton);
    // The cast holds because the constructor installs a QVBoxLayout on the page before calling
    // this.
    static_cast<QVBoxLayout *>(layout())->addLayout(header);
}

void MkOnboardingPage::buildNavigation(QWidget *area)
{
    const MkColorScheme &colors = MkViewContext::themeOf(parentWidget()).colorScheme;
    const QColor primary = mkColor(colors.primary);
    const QColor onPrimary = mkColor(colors.onPrimary);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(20, 8, 20, 22);
    column->setSpacing(0);

    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *left = new QWidget(area);
    // Both side slots have the same fixed width and stay visible when the button inside is hidden,
    // so the indicators between them do not shift from page to page.
    left->setFixedWidth(kSideSlotWidth);
    auto *leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_backButton = new QPushButton(mkMaterialIcon(QStringLiteral("arrow_back"), primary), {}, left);
    m_backButton->setObjectName(QStringLiteral("onboarding-back"));
    mkStyleTextButton(m_backButton, primary);
    connect(m_backButton, &QPushButton::clicked, this,
            [this] { goToPage(m_currentIndex - 1); });
    leftLayout->addWidget(m_backButton, 0, Qt::AlignLeft);
    leftLayout->addStretch(1);

    m_indicators = new MkOnboardingPageIndicators(
        pageCount(), primary, orFallback(colors.outlineVariant, colors.onBackground), area);
    // The first page is marked without animation, as nothing has moved yet.
    m_indicators->setCurrent(0, false);
    connect(m_indicators, &MkOnboardingPageIndicators::pageSelected, this,
            &MkOnboardingPage::goToPage);

    auto *right = new QWidget(area);
    right->setFixedWidth(kSideSlotWidth);
    auto *rightLayout = new QHBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    m_nextButton = new QPushButton(right);
    m_nextButton->setObjectName(QStringLiteral("onboarding-next"));
    mkStyleFilledButton(m_nextButton, primary, onPrimary);
    connect(m_nextButton, &QPushButton::clicked, this,
            [this] { goToPage(m_currentIndex + 1); });
    rightLayout->addStretch(1);
    rightLayout->addWidget(m_nextButton, 0, Qt::AlignRight);

    row->addWidget(left);
    row->addWidget(m_indicators, 1);
    row->addWidget(right);
    column->addLayout(row);

    // Holds the final actions; refreshNavigation shows it on the last page only.
    m_startRow = new QWidget(area);
    auto *startLayout = new QHBoxLayout(m_startRow);
    startLayout->setContentsMargins(0, 16, 0, 0);
    startLayout->setSpacing(12);
    // The icon colour follows the button style chosen below: primary on the outlined button,
    // onPrimary on the filled one.
    m_startButton = new QPushButton(mkMaterialIcon(QStringLiteral("arrow_forward"),
                                                   m_canRequestFileAccess ? primary : onPrimary),
                                    {}, m_startRow);
    m_startButton->setObjectName(QStringLiteral("onboarding-start"));
    if (m_canRequestFileAccess) {
        // Outlined beside the filled file-access button.
        mkStyleTextButton(m_startButton, primary);
        // setStyleSheet replaces the widget's whole sheet, so border and padding must stand
        // together here. name() gives #rrggbb, which drops any alpha of the outline colour.
        m_startButton->setStyleSheet(
            QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 18px;"
                           " padding: 8px 12px; }")
                .arg(orFallback(colors.outline, colors.onBackground).name()));
    } else {
        mkStyleFilledButton(m_startButton, primary, onPrimary);
    }
    m_startButton->setMinimumHeight(40);
    // Sits on the button outside any layout, so refreshNavigation has to position it by hand.
    m_startProgress = new MkCircularProgressIndicator(18, m_startButton);
    m_startProgress->setColor(m_canRequestFileAccess ? primary : onPrimary);
    m_startProgress->hide();
    connect(m_startButton, &QPushButton::clicked, this, [this] { complete(m_onStart); });
    startLayout->addWidget(m_startButton, 1);
    // This button exists only when access can be requested; retranslate and refreshNavigation
    // therefore test its pointer before use.
    if (m_canRequestFileAccess) {
        m_allowFileAccessButton = new QPushButton(
            mkMaterialIcon(QStringLiteral("folder"), onPrimary), {}, m_startRow);
        m_allowFileAccessButton->setObjectName(QStringLiteral("onboarding-allow-file-access"));
        mkStyleFilledButton(m_allowFileAccessButton, primary, onPrimary);
        m_allowFileAccessButton->setMinimumHeight(40);
        connect(m_allowFileAccessButton, &QPushButton::clicked, this,
                [this] { complete(m_onAllowFileAccess); });
        startLayout->addWidget(m_allowFileAccessButton, 1);
        // The two share the row's width equally, whatever their labels.
        for (QPushButton *button : {m_startButton, m_allowFileAccessButton}) {
            // Ignored takes the label's size hint out of the calculation and leaves it to the
            // equal stretches: of 380, less 12 spacing, each button gets 184.
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        }
    }
    // A start button on its own gets half the row limit, 190, close to its width beside a second
    // button.
    const int startWidth =
        m_canRequestFileAccess ? kStartRowMaximumWidth : kStartRowMaximumWidth / 2;
    column->addWidget(centredColumn(m_startRow, startWidth, area));
}

void MkOnboardingPage::retranslate()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // Uses the same file-access flag as the constructor, so the rebuilt content matches the
    // existing steps by position and id. Titles, bodies and accessible names are renewed; the
    // screenshots stay as built.
    const QList<OnboardingPageContent> content = buildOnboardingPageContent(texts, m_canRequestFileAccess);
    for (qsizetype index = 0; index < content.size() && index < m_stepTitles.size(); ++index) {
        m_stepTitles[index]->setText(content[index].title);
        m_stepBodies[index]->setText(content[index].body);
        m_pager->findChild<QWidget *>(QStringLiteral("onboarding-content-") + content[index].id)
            ->setAccessibleName(content[index].title);
    }
    m_content = content;
    m_title->setText(texts.appTitle());
    m_skipButton->setText(texts.onboardingSkip());
    m_backButton->setText(texts.uiBack());
    m_nextButton->setText(texts.onboardingNext());
    m_startButton->setText(texts.onboardingStart());
    if (m_allowFileAccessButton) {
        m_allowFileAccessButton->setText(texts.onboardingAllowFileAccess());
    }
}

void MkOnboardingPage::goToPage(int index)
{
    // Callers may pass a neighbour unchecked: Back on page 0 asks for -1 and nothing happens.
    if (index < 0 || index >= pageCount()) {
        return;
    }
    // m_currentIndex is not touched here; it follows when the pager reports the change.
    if (MkMotion::animationsEnabledOf(this)) {
        m_pager->animateToPage(index, kPageAnimationMilliseconds);
    } else {
        m_pager->jumpToPage(index);
    }
}

void MkOnboardingPage::onPageChanged(int index)
{
    m_currentIndex = index;
    m_indicators->setCurrent(index, MkMotion::animationsEnabledOf(this));
    refreshNavigation();
}

void MkOnboardingPage::refreshNavigation()
{
    // With three pages, index 0 shows Next alone, index 1 Back and Next, and index 2 Back and the
    // start row. A single page is first and last at once and shows just the start row.
    const bool last = m_currentIndex == pageCount() - 1;
    m_backButton->setVisible(m_currentIndex > 0);
    m_nextButton->setVisible(!last);
    m_startRow->setVisible(last);
    for (QPushButton *button : {m_skipButton, m_backButton, m_nextButton, m_startButton,
                                m_allowFileAccessButton}) {
        if (button) {
            button->setEnabled(!m_busy);
        }
    }
    m_indicators->setTapsEnabled(!m_busy);
    // The spinner stands in for the forward arrow while an action runs.
    m_startProgress->setVisible(m_busy);
    // A zero icon size makes the arrow vanish without discarding the icon, so it returns when the
    // action ends.
    m_startButton->setIconSize(m_busy ? QSize(0, 0) : QSize(18, 18));
    if (m_busy) {
        // Centres the 18-pixel spinner vertically: a button 40 high puts it at y = 11.
        m_startProgress->move(12, (m_startButton->height() - 18) / 2);
    }
}

void MkOnboardingPage::complete(const Action &action)
{
    // Ignores a further click while an action runs, and an action that was never supplied.
    if (m_busy || !action) {
        return;
    }
    // Set before runCompletion is called, because a QCoro task starts running at once. An action
    // that finishes without suspending clears the flag in there; setting it afterwards would leave
    // the page disabled.
    m_busy = true;
    refreshNavigation();
    mkAwaitAndLog(QStringLiteral("onboarding"), QStringLiteral("Could not complete the onboarding"),
                  runCompletion(action));
}

// The action is taken by value: the page and its members may be destroyed while the action is
// awaited, and the copy in the coroutine frame keeps the callable alive.
QCoro::Task<void> MkOnboardingPage::runCompletion(Action action)
{
    // Becomes null when the page is deleted. After the co_await, members may be reached only
    // through this pointer once it has been checked, never through a bare `this`.
    const QPointer<MkOnboardingPage> self(this);
    try {
        co_await action();
    } catch (...) {
        // Makes the page usable again after a failure, so the user can retry.
        if (self) {
            self->m_busy = false;
            self->refreshNavigation();
        }
        // Passed on even when the page is gone, so the failure still reaches mkAwaitAndLog.
        throw;
    }
    // On success the root view usually replaces the page; when it stays, it is usable again.
    if (self) {
        self->m_busy = false;
        self->refreshNavigation();
    }
}
