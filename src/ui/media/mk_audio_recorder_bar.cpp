/*
 * Runs one audio recording from a bar that floats over a window. The constructor builds the
 * widgets and starts a coroutine that registers the plugin, asks for permission and starts the
 * recorder; m_starting, m_errorText and m_elapsed then decide what refresh shows. Stop, Cancel and
 * Dismiss end in closeWith, which hands the result to the close callback, while the destructor
 * covers a bar that goes before that. showAudioRecorderOverlay turns the callback into an
 * awaitable result. Each coroutine checks after a wait that the bar still exists before it touches
 * a member.
 */
#include "ui/media/mk_audio_recorder_bar.h"

#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPromise>
#include <QPushButton>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>

namespace {

constexpr double kBarMaxWidth = 340;
constexpr double kBarRadius = 24;
constexpr double kAnchorGap = 6;
constexpr double kEdgeMargin = 8;
constexpr double kBottomGapWithoutAnchor = 24;
const QString kMicrophonePermissionDenied = QStringLiteral("Microphone permission denied");
const QString kCouldNotStartRecording = QStringLiteral("Could not start recording");
const QString kRecorderLogArea = QStringLiteral("app");

// The lower limit wins when the limits cross, a case std::clamp leaves undefined: value 5 between
// 8 and 3 gives 8.
double clampBetween(double value, double low, double high)
{
    return std::max(low, std::min(value, high));
}

// The record dot, grey while starting and red while recording, or the red error mark.
class MkRecordingIndicator final : public QWidget
{
public:
    enum class Look { starting, recording, error };

    explicit MkRecordingIndicator(QWidget *parent) : QWidget(parent) { setFixedSize(16, 16); }

    void setLook(Look look)
    {
        if (m_look != look) {
            m_look = look;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor red(0xd3, 0x2f, 0x2f);
        painter.setBrush(m_look == Look::starting ? QColor(0x9e, 0x9e, 0x9e) : red);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // The error mark is a white exclamation mark drawn over the same red disc that recording
        // uses.
        if (m_look == Look::error) {
            painter.setPen(QPen(Qt::white, 2));
            painter.drawLine(QPointF(8, 4), QPointF(8, 9.5));
            painter.drawPoint(QPointF(8, 12));
        }
    }

private:
    Look m_look = Look::starting;
};

} // namespace

QRectF mkAudioRecorderBarGeometry(const AudioRecorderBarFrame &frame, const QSizeF &barSize,
                                  const std::optional<QRectF> &anchor)
{
    const double overlayWidth = frame.overlay.width();
    const double overlayHeight = frame.overlay.height();
    // An overlay 300 wide allows 284, one 800 wide allows 340, and one narrower than 16 allows 0
    // instead of a negative width.
    const double maxWidth = clampBetween(overlayWidth - 2 * kEdgeMargin, 0, kBarMaxWidth);
    const double width = std::min(barSize.width(), maxWidth);
    const double height = barSize.height();
    if (!anchor) {
        const double bottom =
            overlayHeight - kBottomGapWithoutAnchor - frame.keyboardInset - frame.bottomPadding;
        return QRectF((overlayWidth - width) / 2, bottom - height, width, height);
    }
    // The right limit reckons with the full 340 even for a narrower bar, so the left edge does not
    // shift as the text changes the bar's width. In an overlay 800 wide, left stays between 8 and
    // 452. The outer min matters only when the overlay is narrower than the margin.
    const double left = std::min(
        clampBetween(anchor->left(), kEdgeMargin,
                     std::max(kEdgeMargin, overlayWidth - kBarMaxWidth - kEdgeMargin)),
        overlayWidth);
    const double topLimit = clampBetween(frame.topPadding + kEdgeMargin, 0, overlayHeight);
    const double bottomLimit =
        overlayHeight - frame.keyboardInset - frame.bottomPadding - kEdgeMargin;
    // Never above topLimit, so the final clamp has ordered limits even when the bar is taller than
    // the free room; the top edge then stays in view and the bottom runs over.
    const double lowestTop = clampBetween(bottomLimit - height, topLimit, overlayHeight);
    const double below = anchor->bottom() + kAnchorGap;
    const double above = anchor->top() - kAnchorGap - height;
    double top = lowestTop;
    // With an overlay 600 high and a bar 48 high, bottomLimit is 592. An anchor from 100 to 120
    // puts the bar below at 126. An anchor from 560 to 580 would end it at 634, so it goes above,
    // at 560 - 6 - 48 = 506.
    if (below + height <= bottomLimit) {
        top = below;
    } else if (above >= topLimit) {
        top = above;
    }
    return QRectF(left, clampBetween(top, topLimit, lowestTop), width, height);
}

QString mkFormatRecordingDuration(std::chrono::seconds elapsed)
{
    // A negative time counts as zero. For 4502 seconds the parts are 75 and 2, and the seconds are
    // padded to two digits.
    const qint64 total = std::max<qint64>(elapsed.count(), 0);
    return QString::number(total / 60) + QLatin1Char(':')
           + QStringLiteral("%1").arg(total % 60, 2, 10, QLatin1Char('0'));
}

AudioRecorderBar::AudioRecorderBar(QWidget *window, MkDocumentPaneController &controller,
                                   std::optional<DocumentPosition> position,
                                   AudioRecorderBarServices services, CloseCallback onClose)
    : QWidget(window), m_controller(&controller), m_position(std::move(position)),
      m_services(std::move(services)), m_onClose(std::move(onClose))
{
    setAttribute(Qt::WA_TranslucentBackground);
    const AppLocalizations &texts = MkViewContext::localizationsOf(window);
    const MkThemeData &theme = MkViewContext::themeOf(window);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    m_icon = new MkRecordingIndicator(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_cancelButton = new QPushButton(texts.uiCancel(), this);
    m_stopButton = new QPushButton(texts.uiStop(), this);
    m_dismissButton = new QPushButton(texts.uiDismiss(), this);
    mkStyleTextButton(m_cancelButton, mkColor(theme.colorScheme.primary));
    mkStyleTextButton(m_dismissButton, mkColor(theme.colorScheme.primary));
    mkStyleFilledButton(m_stopButton, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_stopButton);
    layout->addWidget(m_dismissButton);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        mkAwaitAndLog(kRecorderLogArea, QStringLiteral("Could not cancel the recording"), cancel());
    });
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        mkAwaitAndLog(kRecorderLogArea, QStringLiteral("Could not stop the recording"),
                      stopAndAccept());
    });
    connect(m_dismissButton, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });

    // Follows the caret: the pane's changes and the editor's scrolling move the anchor.
    connect(&controller, &MkDocumentPaneController::changed, this, &AudioRecorderBar::relayout);
    if (MkScrollPosition *scroll = controller.editorScrollSignal()) {
        connect(scroll, &MkScrollPosition::changed, this, &AudioRecorderBar::relayout);
    }
    // The bar is a plain child outside any layout of the window, so it must watch the window's
    // resizes itself; closeWith takes the filter off again.
    window->installEventFilter(this);

    // Sets text, buttons and position before the bar is first shown. The start() coroutine comes
    // last because it runs at once up to its first real wait and relies on all the widgets.
    refresh();
    show();
    raise();
    start();
}

AudioRecorderBar::~AudioRecorderBar()
{
    // The recorder is released before its file is removed. After closeWith this finds nothing left
    // to do, and m_closed keeps the callback from running twice.
    disposeRecorder();
    // Gone with its window before the user chose: the recording is discarded, and the caller
    // still learns of it.
    if (!m_closed) {
        m_closed = true;
        if (m_filePath && QFileInfo::exists(*m_filePath)) {
            QFile::remove(*m_filePath);
        }
        if (m_onClose) {
            m_onClose(std::nullopt);
        }
    }
}

QString AudioRecorderBar::statusText() const
{
    return m_text->text();
}

QCoro::Task<void> AudioRecorderBar::start()
{
    // The bar can be destroyed during any co_await below, so self is tested before any member is
    // read. m_closed is tested as well, because a closed bar lives on until its deferred deletion.
    QPointer<AudioRecorderBar> self(this);
    try {
        MkPluginRegistrationController &registration =
            m_services.registration ? *m_services.registration
                                    : MkPluginRegistrationController::instance();
        co_await registration.ensureRegistered(MkNativePlugin::audioRecorder);
        if (!self || m_closed) {
            co_return;
        }
        // Made only once the plugin is registered. The bar owns the recorder until
        // disposeRecorder.
        if (!m_recorder) {
            m_recorder = m_services.recorders();
        }
        const bool permitted = co_await m_recorder->hasPermission();
        if (!self || m_closed) {
            co_return;
        }
        if (!permitted) {
            fail(kMicrophonePermissionDenied);
            co_return;
        }
        const QString path = mkAudioRecordingPath();
        MkAudioRecordingConfig config;
        co_await m_recorder->start(config, path);
        if (!self || m_closed) {
            co_return;
        }
        // Set only after the recorder has started, so filePath() stays empty while starting and
        // after a failed start.
        m_filePath = path;
        if (!m_services.manualTicks) {
            m_timer = new QTimer(this);
            m_timer->setInterval(std::chrono::seconds(1));
            connect(m_timer, &QTimer::timeout, this, &AudioRecorderBar::tick);
            m_timer->start();
        }
        // From here on tick() counts and the Stop button is enabled.
        m_starting = false;
        refresh();
        co_return;
    } catch (...) {
        mkLogCurrentException(kRecorderLogArea, kCouldNotStartRecording);
    }
    // Reached only after an exception, since the other ways out return above. The exception may
    // arrive when the bar is already gone or closed, and then it is only logged.
    if (self && !m_closed) {
        fail(kCouldNotStartRecording);
    }
}

// Leaves the bar open with the message in place of the time. The callback does not run yet; it
// waits for Dismiss or for the bar's destruction.
void AudioRecorderBar::fail(const QString &message)
{
    m_errorText = message;
    m_starting = false;
    refresh();
}

void AudioRecorderBar::tick()
{
    // Time counts only while recording runs, so a tick before the start, after a failure or after
    // closing changes nothing, whether it comes from the timer or from the owner.
    if (m_closed || m_starting || m_errorText) {
        return;
    }
    m_elapsed += std::chrono::seconds(1);
    refresh();
}

QCoro::Task<void> AudioRecorderBar::stopAndAccept()
{
    if (m_closed || m_starting || !m_recorder) {
        co_return;
    }
    // Freezes the shown time while the recorder finishes.
    if (m_timer) {
        m_timer->stop();
    }
    QPointer<AudioRecorderBar> self(this);
    const std::optional<QString> reported = co_await m_recorder->stop();
    if (!self) {
        co_return;
    }
    // The path the recorder reports takes precedence; the path it was started with is the
    // fallback.
    closeWith(reported ? reported : m_filePath);
}

QCoro::Task<void> AudioRecorderBar::cancel()
{
    if (m_closed) {
        co_return;
    }
    if (m_timer) {
        m_timer->stop();
    }
    QPointer<AudioRecorderBar> self(this);
    // The recorder is stopped before its file is deleted below. Cancelling while the bar is still
    // starting is allowed too, so there may be no recorder or file yet.
    if (m_recorder && m_recorder->isRecording()) {
        try {
            co_await m_recorder->stop();
        } catch (...) {
            // The bar closes all the same.
        }
        if (!self) {
            co_return;
        }
    }
    if (m_filePath && QFileInfo::exists(*m_filePath)) {
        QFile::remove(*m_filePath);
    }
    closeWith(std::nullopt);
}

void AudioRecorderBar::closeWith(std::optional<QString> path)
{
    if (m_closed) {
        return;
    }
    // Set before anything else, so a call made while closing returns at once, and neither the
    // destructor nor a waiting coroutine goes on to report or change anything.
    m_closed = true;
    if (m_timer) {
        m_timer->stop();
    }
    if (m_controller) {
        // Cuts the signals that would move the bar; relayout also refuses to act once m_closed is
        // set.
        disconnect(m_controller, nullptr, this, nullptr);
        if (MkScrollPosition *scroll = m_controller->editorScrollSignal()) {
            disconnect(scroll, nullptr, this, nullptr);
        }
    }
    if (parentWidget()) {
        parentWidget()->removeEventFilter(this);
    }
    disposeRecorder();
    hide();
    // Deferred, because this can run inside the clicked signal of one of the bar's own buttons.
    deleteLater();
    if (m_onClose) {
        // Moved into a local and called last, so the function object stays alive even if the
        // callback destroys the bar.
        CloseCallback onClose = std::move(m_onClose);
        onClose(std::move(path));
    }
}

// May be called repeatedly: the pointer is reset, so dispose() reaches a recorder once.
void AudioRecorderBar::disposeRecorder()
{
    if (m_recorder) {
        m_recorder->dispose();
        m_recorder.reset();
    }
}

// Derives the whole look from the state: an error comes before starting, and starting before the
// running time. It ends with relayout because a new text or another set of buttons changes the
// size hint.
void AudioRecorderBar::refresh()
{
    // The cast holds because the constructor puts only a MkRecordingIndicator into m_icon.
    auto *indicator = static_cast<MkRecordingIndicator *>(m_icon);
    const bool failed = m_errorText.has_value();
    indicator->setLook(failed       ? MkRecordingIndicator::Look::error
                       : m_starting ? MkRecordingIndicator::Look::starting
                                    : MkRecordingIndicator::Look::recording);
    m_text->setText(failed       ? *m_errorText
                    : m_starting ? QStringLiteral("Starting...")
                                 : mkFormatRecordingDuration(m_elapsed));
    m_cancelButton->setVisible(!failed);
    m_stopButton->setVisible(!failed);
    m_stopButton->setEnabled(!m_starting);
    m_dismissButton->setVisible(failed);
    relayout();
}

void AudioRecorderBar::relayout()
{
    QWidget *window = parentWidget();
    if (m_closed || !window) {
        return;
    }
    std::optional<QRectF> anchor;
    if (m_controller) {
        if (const std::optional<QRectF> global = m_controller->anchorRectFor(m_position)) {
            // The pane gives the caret in global coordinates, while the bar's geometry is relative
            // to the window.
            anchor = QRectF(QPointF(window->mapFromGlobal(global->topLeft().toPoint())),
                            global->size());
            // Kept so that the bar stays where it was when the pane has no rectangle for the
            // position, rather than jumping to the centre.
            m_lastAnchorRect = anchor;
        }
    }
    // Only the overlay size is filled in; the paddings and the keyboard inset keep their zero
    // defaults.
    const QRectF geometry = mkAudioRecorderBarGeometry(
        AudioRecorderBarFrame{QSizeF(window->size())}, QSizeF(sizeHint()),
        anchor ? anchor : m_lastAnchorRect);
    // Rounds outward to whole pixels, so no fraction of the computed size is cut off.
    setGeometry(geometry.toAlignedRect());
}

bool AudioRecorderBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        relayout();
    }
    // The resize is only observed; the event goes on to the window as usual.
    return QWidget::eventFilter(watched, event);
}

void AudioRecorderBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The free strip at the bottom holds the shadow: the card ends 2 above the widget's edge and
    // the shadow, moved down by 1.5, ends 0.5 above it.
    const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -2);
    // Half the height is the limit for round ends: a bar 40 high has a card of 37 and a radius of
    // 18.5 instead of 24.
    const double radius = std::min(kBarRadius, card.height() / 2);
    // A soft shadow under the white card stands in for its elevation.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawRoundedRect(card.translated(0, 1.5), radius, radius);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, radius, radius);
}

QCoro::Task<std::optional<QString>>
showAudioRecorderOverlay(QWidget *window, MkDocumentPaneController &controller,
                         std::optional<DocumentPosition> position,
                         AudioRecorderBarServices services)
{
    // Shared because std::function needs a copyable callback and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    QFuture<std::optional<QString>> result = promise->future();
    // The window owns the bar, which later deletes itself. The wait below also ends when the
    // window goes first, since the destructor calls the callback with no path.
    new AudioRecorderBar(window, controller, std::move(position), std::move(services),
                         [promise](std::optional<QString> path) {
                             promise->addResult(std::move(path));
                             promise->finish();
                         });
    co_await result;
    co_return result.result();
}
