/*
 * Plays the audio embed that the caret is in or whose controls were opened, through a floating box
 * with buttons, a seek bar and a time text. findTarget picks the node and prepareTarget attaches
 * or detaches it; attaching starts a coroutine that waits for playback support, makes the player,
 * finds a playable path, opens it and returns to the remembered position. Embedded bytes are first
 * written to a temporary folder, while links are resolved and filtered. The overlay owns the
 * player and lends it to the controls, which have to let go of it before it is disposed. As
 * coroutines can outlive the overlay or a change of node, they check both after waiting.
 */
#include "editor/mk_editor/view/widget/document/mk_inline_media_controls_overlay.h"

#include "editor/mk_editor/document/assets/mk_asset.h"
#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/view/helpers/mk_overlay_anchor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_inline_media_commands.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_media_node_view_model.h"
#include "filesystem/mk_private_folder.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_single_shot_timer.h"
#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "startup/mk_startup_controller.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_popup_menu.h"
#include "ui/mk_view_context.h"
#include "ui/media/mk_mpv_media_player.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QUrl>

#include <QCoroFuture>

#include <algorithm>

namespace {

const QString kMediaControlsLogArea = QStringLiteral("editor");
constexpr QColor kMediaControlsInk{0x44, 0x44, 0x44};

// Cuts down to whole seconds and counts minutes without hours: 75,900,000 microseconds give "1:15"
// and one hour gives "60:00". Negative values show as "0:00".
QString mkMediaClockText(std::chrono::microseconds value)
{
    const qint64 seconds = std::max<qint64>(0, value.count() / 1000000);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Gives lower-case hex of the SHA-256, the same form as mkMediaFileDigestOf, so the results of the
// two can be compared as text.
QString mkMediaFileDigest(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The digest of a file's bytes; none when it cannot be read.
std::optional<QString> mkMediaFileDigestOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Feeds the hash from the open file, so the recording need not be held in memory as a whole.
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

// A plain coroutine for the verification, not a capturing lambda one: its captures would die
// with the lambda before the coroutine runs.
QCoro::Task<bool> mkMediaFileNeedsWriting(QString path, QString digest)
{
    // An unreadable or absent file has no digest, and an empty optional differs from any string,
    // so such a file counts as needing the write.
    co_return mkMediaFileDigestOf(path) != digest;
}

QCoro::Task<void> mkAwaitMediaPlaybackStart()
{
    co_await MkStartupController::instance().ensureReady(MkStartupComponent::mediaPlayback);
}

// A note's link as the player may open it: a local path or an http(s) address.
std::optional<QString> mkPlayableLink(const QString &resolved)
{
    // The order of the tests matters: an absolute path is accepted before the text is parsed as a
    // URL, because on Windows "C:/a.mp3" would parse as a URL with the scheme "c" and be refused
    // below.
    if (resolved.isEmpty())
        return std::nullopt;
    if (QFileInfo(resolved).isAbsolute())
        return resolved;
    const QUrl url(resolved);
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return resolved;
    if (scheme == u"file")
        return url.isLocalFile() && !url.toLocalFile().isEmpty()
            ? std::optional<QString>(url.toLocalFile())
            : std::nullopt;
    // Any other scheme would drive one of the player's own protocols.
    if (!scheme.isEmpty() || resolved.contains(QLatin1String("://")))
        return std::nullopt;
    // What is left is a relative path with neither a scheme nor "://", returned unchanged.
    return resolved;
}

} // namespace

// ---- the buttons ----

MediaControlButton::MediaControlButton(const QString &glyph, const QString &tooltip,
                                       QWidget *parent)
    : QToolButton(parent)
{
    setFixedSize(kSide, kSide);
    setAutoRaise(true);
    // Without a focus policy a click does not take the keyboard focus away from the document,
    // where the caret that keeps the box open stands.
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
    setStyleSheet(QStringLiteral("QToolButton { padding: 0px; border: none; }"));
    setToolTip(tooltip);
    setGlyph(glyph);
}

void MediaControlButton::setGlyph(const QString &glyph)
{
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    setIcon(mkMaterialIcon(glyph, kMediaControlsInk));
}

// ---- the seek bar ----

MediaSeekBar::MediaSeekBar(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("mediaSeekBar"));
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal { height: 2px; background: #C8C8C8; }"
                       "QSlider::sub-page:horizontal { height: 2px; background: #444444; }"
                       "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -5px 0; "
                       "border-radius: 6px; background: #444444; }"));
    setMinimumHeight(24);
    // The slider works in milliseconds. While the user drags, the dragged value is kept here and
    // takes the place of the playing position in refresh.
    connect(this, &QSlider::sliderMoved, this, [this](int value) { m_dragValue = value; });
    connect(this, &QSlider::sliderReleased, this, [this] {
        // Takes the value out before clearing it, so the refresh at the end follows the player
        // again. A press and release without a move leaves nothing to seek to.
        const std::optional<int> dropped = m_dragValue;
        m_dragValue.reset();
        if (dropped && m_player)
            m_player->seek(std::chrono::milliseconds(*dropped));
        refresh();
    });
    refresh();
}

void MediaSeekBar::setPlayer(MkMediaPlayer *player)
{
    // The overlay passes the same player again at each update of its box, so the old connections
    // go first; otherwise they would pile up and one change of position would run refresh several
    // times.
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    m_player = player;
    m_dragValue.reset();
    // Starts from the player's present state because the signals report later changes only; a
    // player whose duration is already known might not announce it again.
    m_position = player ? player->state().position : std::chrono::microseconds(0);
    m_duration = player ? player->state().duration : std::chrono::microseconds(0);
    if (player) {
        m_subscriptions.append(connect(player, &MkMediaPlayer::positionChanged, this,
                                       [this](std::chrono::microseconds position) {
                                           m_position = position;
                                           refresh();
                                       }));
        m_subscriptions.append(connect(player, &MkMediaPlayer::durationChanged, this,
                                       [this](std::chrono::microseconds duration) {
                                           m_duration = duration;
                                           refresh();
                                       }));
    }
    refresh();
}

// Brings the slider in line with position and duration. A duration of 90,500,000 microseconds
// gives the range 0 to 90500; without a duration the range is 0 to 1 and the bar is disabled,
// which avoids an empty range. Durations beyond INT_MAX milliseconds are capped, as QSlider counts
// in int.
void MediaSeekBar::refresh()
{
    const qint64 durationMs = m_duration.count() / 1000;
    const bool enabled = durationMs > 0;
    const int maximum = enabled ? int(std::min<qint64>(durationMs, INT_MAX)) : 1;
    const qint64 positionMs =
        std::clamp<qint64>(m_position.count() / 1000, 0, std::max<qint64>(0, durationMs));
    const int value = std::clamp<int>(m_dragValue ? *m_dragValue : int(positionMs), 0, maximum);
    setEnabled(enabled);
    // Changing the range or the value would emit the slider's own signals, although nobody moved
    // it.
    const QSignalBlocker quiet(this);
    setRange(0, maximum);
    // While the handle is held down it stays under the pointer, even though playback keeps
    // reporting new positions.
    if (!isSliderDown())
        setValue(value);
}

// ---- the box ----

MediaControlsBox::MediaControlsBox(QWidget *parent)
    : QWidget(parent),
      m_play(new MediaControlButton(QStringLiteral("play_arrow"), QStringLiteral("Play"), this)),
      m_stop(new MediaControlButton(QStringLiteral("stop"), QString(), this)),
      m_back(new MediaControlButton(QStringLiteral("replay_10"), QString(), this)),
      m_forward(new MediaControlButton(QStringLiteral("forward_10"), QString(), this)),
      m_close(new MediaControlButton(QStringLiteral("close"), QString(), this)),
      m_menu(new QToolButton(this)), m_seek(new MediaSeekBar(this)), m_time(new QLabel(this)),
      m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("mediaControlsBox"));
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent ? parent : this);
    m_stop->setToolTip(texts.uiStop());
    m_back->setToolTip(texts.uiBack10s());
    m_forward->setToolTip(texts.uiForward10s());
    m_close->setToolTip(texts.actionClose());
    m_menu->setFixedSize(MediaControlButton::kSide, MediaControlButton::kSide);
    m_menu->setAutoRaise(true);
    m_menu->setFocusPolicy(Qt::NoFocus);
    m_menu->setIconSize(QSize(MediaControlButton::kGlyphSize, MediaControlButton::kGlyphSize));
    m_menu->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; border: none; }"));
    m_menu->setIcon(mkMaterialIcon(QStringLiteral("more_vert"), kMediaControlsInk));
    m_menu->setToolTip(tr("Show menu"));
    m_time->setTextFormat(Qt::PlainText);
    m_time->setWordWrap(false);
    QFont small = m_time->font();
    small.setPixelSize(12);
    m_time->setFont(small);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(0);
    m_grid->setVerticalSpacing(0);

    connect(m_play, &QToolButton::clicked, this, [this] {
        if (!m_player)
            return;
        // Decides by the player's state at the moment of the click, not by the glyph shown.
        if (m_player->state().playing)
            m_player->pause();
        else
            m_player->play();
    });
    connect(m_stop, &QToolButton::clicked, this, [this] {
        if (m_player)
            m_player->stop();
    });
    connect(m_back, &QToolButton::clicked, this,
            [this] { skip(std::chrono::milliseconds(-10000)); });
    connect(m_forward, &QToolButton::clicked, this,
            [this] { skip(std::chrono::milliseconds(10000)); });
    connect(m_close, &QToolButton::clicked, this, [this] {
        // Calls a copy of the function: closing rebuilds the overlay, and if that replaces
        // m_actions, the function that is still running must not be destroyed with it.
        if (const auto close = m_actions.onClose)
            close();
    });
    connect(m_menu, &QToolButton::clicked, this, [this] { showMenu(); });
    arrange();
    refreshTime();
}

// Moves the box and its seek bar to another player, or to none. Null has to be passed before the
// player is disposed, as detach does; the box then shows the play glyph and the time of a default
// state. Old connections are dropped first, so repeated calls with one player do not multiply
// them.
void MediaControlsBox::setPlayer(MkMediaPlayer *player)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    m_player = player;
    m_seek->setPlayer(player);
    if (player) {
        m_subscriptions.append(
            connect(player, &MkMediaPlayer::playingChanged, this, [this] { refreshPlaying(); }));
        m_subscriptions.append(
            connect(player, &MkMediaPlayer::positionChanged, this, [this] { refreshTime(); }));
        m_subscriptions.append(
            connect(player, &MkMediaPlayer::durationChanged, this, [this] { refreshTime(); }));
    }
    refreshPlaying();
    refreshTime();
}

void MediaControlsBox::setActions(Actions actions)
{
    const bool menuBefore = hasMenu();
    m_actions = std::move(actions);
    // The layout depends on whether there is a menu, not on what is in it, so it is rebuilt only
    // when the menu appears or goes.
    if (menuBefore != hasMenu())
        arrange();
}

bool MediaControlsBox::hasMenu() const
{
    return m_actions.onSave || m_actions.onMove || m_actions.onEmbed;
}

int MediaControlsBox::seekBarWidthFor(int availableWidth, bool hasMenu)
{
    // Takes the room of the other controls off the width, 30 px more with the menu button: a width
    // of 600 leaves 320 with it and 350 without, before the limits apply.
    return std::clamp(availableWidth - (hasMenu ? 280 : 250), kSeekMin, kSeekMax);
}

void MediaControlsBox::setAvailableWidth(int width)
{
    if (width == m_availableWidth)
        return;
    m_availableWidth = width;
    arrange();
}

// Lays the same widgets out again in one row or in two, depending on the available width. It can
// run repeatedly, so each form also undoes the fixed widths that the other one set.
void MediaControlsBox::arrange()
{
    // Deletes the layout items, nested rows and spacers included. The widgets are children of the
    // box and not owned by the items, so they survive and can be added again.
    while (QLayoutItem *item = m_grid->takeAt(0))
        delete item;
    for (int column = 0; column < 16; ++column)
        m_grid->setColumnStretch(column, 0);
    m_singleRow = m_availableWidth >= kSingleRowWidth;
    const bool menu = hasMenu();
    m_menu->setVisible(menu);
    const int seekWidth = seekBarWidthFor(m_availableWidth, menu);
    int column = 0;
    // Shares the running column with the code below, so a gap takes a column of its own and the
    // close button moves up when the menu is left out.
    const auto gap = [this, &column](int row, int width) {
        m_grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), row,
                        column++);
    };
    if (m_singleRow) {
        m_seek->setFixedWidth(seekWidth);
        m_time->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->addWidget(m_play, 0, column++);
        m_grid->addWidget(m_stop, 0, column++);
        gap(0, 4);
        m_grid->addWidget(m_seek, 0, column++);
        gap(0, 6);
        m_grid->addWidget(m_back, 0, column++);
        m_grid->addWidget(m_forward, 0, column++);
        gap(0, 6);
        m_grid->addWidget(m_time, 0, column++);
        gap(0, 4);
        if (menu)
            m_grid->addWidget(m_menu, 0, column++);
        m_grid->addWidget(m_close, 0, column++);
        // Only as wide as the row; the overlay's viewport scrolls it sideways when cut.
        setMinimumWidth(0);
        // Lifts the fixed width that the two-row form sets on the box; otherwise the single row
        // would stay squeezed into the old width.
        setMaximumWidth(QWIDGETSIZE_MAX);
    } else {
        // Two rows W wide: the buttons with the time text, then the seek bar with the menu.
        auto *top = new QHBoxLayout;
        top->setSpacing(0);
        top->addWidget(m_play);
        top->addWidget(m_stop);
        top->addWidget(m_back);
        top->addWidget(m_forward);
        m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The time text takes the spare width, which pushes the close button to the right edge.
        top->addWidget(m_time, 1);
        top->addSpacing(4);
        top->addWidget(m_close);
        auto *bottom = new QHBoxLayout;
        bottom->setSpacing(0);
        // Lifts the fixed width from the single-row form, so the bar can stretch across its row.
        m_seek->setMinimumWidth(0);
        m_seek->setMaximumWidth(QWIDGETSIZE_MAX);
        bottom->addWidget(m_seek, 1);
        if (menu) {
            bottom->addSpacing(4);
            bottom->addWidget(m_menu);
        }
        m_grid->addLayout(top, 0, 0);
        m_grid->addLayout(bottom, 1, 0);
        // The width may be negative when the viewport is narrower than its margins, so it is held
        // at zero.
        setFixedWidth(std::max(0, m_availableWidth));
    }
    updateGeometry();
}

// Seeks relative to the present position and keeps the target within the recording. Ten seconds
// back from 4 s lands on 0, and ten seconds on from 95 s of 100 s lands on 100 s. While the
// duration is still zero there is no upper limit, because clamping to it would send a forward skip
// to the start.
void MediaControlsBox::skip(std::chrono::milliseconds offset)
{
    if (!m_player)
        return;
    std::chrono::microseconds target = m_player->state().position + offset;
    target = std::max(target, std::chrono::microseconds(0));
    const std::chrono::microseconds duration = m_player->state().duration;
    if (duration > std::chrono::microseconds(0))
        target = std::min(target, duration);
    m_player->seek(target);
}

QString MediaControlsBox::timeText(std::chrono::microseconds position,
                                   std::chrono::microseconds duration)
{
    // For 65 s of 600 s the text is "1:05 / 10:00".
    return mkMediaClockText(position) + QStringLiteral(" / ") + mkMediaClockText(duration);
}

void MediaControlsBox::refreshTime()
{
    const MkMediaPlayerState state = m_player ? m_player->state() : MkMediaPlayerState{};
    m_time->setText(timeText(state.position, state.duration));
}

void MediaControlsBox::refreshPlaying()
{
    const bool playing = m_player && m_player->state().playing;
    m_play->setGlyph(playing ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    m_play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

// Lists the menu's entries from the actions that are set, in a fixed order. The entry "---" stands
// for a divider and is added only when something precedes it. showMenu compares these same texts
// to find the action, so a changed label has to be changed there too.
QStringList MediaControlsBox::menuLabels() const
{
    QStringList labels;
    if (m_actions.onSave)
        labels.append(QStringLiteral("Save as..."));
    if (m_actions.onMove)
        labels.append(QStringLiteral("Move as..."));
    if (m_actions.onEmbed) {
        if (!labels.isEmpty())
            labels.append(QStringLiteral("---"));
        labels.append(QStringLiteral("Change to embedded"));
    }
    return labels;
}

void MediaControlsBox::showMenu()
{
    MkPopupMenu menu(this);
    for (const QString &label : menuLabels()) {
        if (label == u"---")
            mkPopupMenuDivider(&menu);
        else
            mkPopupMenuItem(&menu, label, label);
    }
    // The menu runs its own event loop, in which the box can be destroyed, so it is watched and
    // tested before a member is read again.
    const QPointer<MediaControlsBox> self(this);
    const std::optional<QString> chosen =
        menu.execAs<QString>(m_menu->mapToGlobal(QPoint(0, m_menu->height())));
    if (!self || !chosen)
        return;
    // Looks the action up after the menu has closed, so a change made meanwhile counts; the action
    // may be empty by then, hence the test before the call. A choice that is neither of the two
    // named labels is the embed entry.
    const std::function<void()> action = *chosen == u"Save as..." ? m_actions.onSave
        : *chosen == u"Move as..."                                ? m_actions.onMove
                                                                  : m_actions.onEmbed;
    if (action)
        action();
}

// ---- the overlay ----

MkInlineMediaControlsOverlay::MkInlineMediaControlsOverlay(QWidget *parent)
    : MkAnchoredOverlayLayer(QStringLiteral("inlineMediaControls"), 0, parent),
      m_playerFactory([] { return std::make_unique<MkMpvMediaPlayer>(); }),
      m_playbackReady(mkAwaitMediaPlaybackStart)
{
    setObjectName(QStringLiteral("inlineMediaControlsOverlay"));
    setGap(kGap);
    setBoxRadius(6);
}

MkInlineMediaControlsOverlay::~MkInlineMediaControlsOverlay()
{
    // The position is read from the player, so it is stored before the player is disposed.
    rememberCurrentPosition();
    if (m_player)
        m_player->dispose();
    // The note's recordings stay on disk no longer than its tab; another tab that plays the same
    // bytes writes them again.
    for (const QString &path : std::as_const(m_writtenMedia))
        QFile::remove(path);
    // rmdir removes an empty folder only, so the folder stays while files of another overlay are
    // in it.
    if (!m_writtenMedia.isEmpty())
        QDir().rmdir(temporaryMediaFolder());
}

QString MkInlineMediaControlsOverlay::defaultTemporaryMediaFolder()
{
    // Prefers the user's runtime folder and falls back to the cache folder where the platform
    // offers none.
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return QDir(base).filePath(QStringLiteral("mnemark_embedded_media"));
}

// Deletes the folder with everything in it, files of open overlays included, so it must not run
// while one of them plays from there.
void MkInlineMediaControlsOverlay::clearTemporaryMedia(const QString &folder)
{
    // Left by a run that ended without closing its notes.
    QDir(folder).removeRecursively();
}

QString MkInlineMediaControlsOverlay::temporaryMediaFolder() const
{
    return m_temporaryFolder.isEmpty() ? defaultTemporaryMediaFolder() : m_temporaryFolder;
}

QString MkInlineMediaControlsOverlay::extensionForMimeType(const QString &mimeType)
{
    static const QHash<QString, QString> extensions{
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp3"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp4"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/aac"), QStringLiteral("m4a")},
        {QStringLiteral("audio/wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/ogg"), QStringLiteral("ogg")},
        {QStringLiteral("audio/opus"), QStringLiteral("opus")},
        {QStringLiteral("audio/flac"), QStringLiteral("flac")},
        {QStringLiteral("video/mp4"), QStringLiteral("mp4")},
        {QStringLiteral("video/webm"), QStringLiteral("webm")},
        {QStringLiteral("video/quicktime"), QStringLiteral("mov")},
    };
    // Ignores case, so "Audio/MPEG" gives "mp3". The whole text has to match: an unknown type, or
    // one with parameters after it, gives "bin".
    return extensions.value(mimeType.toLower(), QStringLiteral("bin"));
}

// Picks the audio node that should have controls. An audio embed with the caret inside its
// Markdown comes first, then the node whose controls are marked open in the root view model. Null
// means no box.
std::shared_ptr<MkInlineMediaNode> MkInlineMediaControlsOverlay::openAudioNode() const
{
    MkDocumentView *view = liveView();
    if (!view)
        return nullptr;
    const MkDocumentRootNodeViewModel &root = view->documentViewModel().rootNodeViewModel();
    auto caretMedia = std::dynamic_pointer_cast<MkInlineMediaNode>(caretActiveNode());
    if (caretMedia && caretMedia->kind() == MkMediaKind::audio
        && hasInteriorMarkdownCaretOnNode(inputs().caretPosition, *caretMedia)) {
        // A dismissed embed ends the search here and does not fall through to the node marked
        // open, so the box stays closed while the caret remains inside.
        return caretMedia->id() == m_dismissedNodeId ? nullptr : caretMedia;
    }
    if (const std::optional<QString> &open = root.openMediaControlsNodeId()) {
        const std::shared_ptr<MkInlineMediaNodeViewModel> model = viewModelOf(*open);
        if (model && model->node().kind() == MkMediaKind::audio)
            return std::static_pointer_cast<MkInlineMediaNode>(model->node().shared_from_this());
    }
    return nullptr;
}

std::shared_ptr<MkInlineMediaNodeViewModel>
MkInlineMediaControlsOverlay::viewModelOf(const QString &id) const
{
    MkDocumentView *view = liveView();
    if (!view)
        return nullptr;
    return std::dynamic_pointer_cast<MkInlineMediaNodeViewModel>(
        view->documentViewModel().rootNodeViewModel().maybeGetNodeViewModel(id));
}

bool MkInlineMediaControlsOverlay::isRawCaretAudioNode(const MkInlineMediaNode &node) const
{
    const MkNode::Ptr active = caretActiveNode();
    return active.get() == &node && hasInteriorMarkdownCaretOnNode(inputs().caretPosition, node);
}

std::optional<MkAnchoredOverlayLayer::Target> MkInlineMediaControlsOverlay::findTarget() const
{
    const std::shared_ptr<MkInlineMediaNode> node = openAudioNode();
    if (!node)
        return std::nullopt;
    const bool raw = isRawCaretAudioNode(*node);
    // The key also tells raw Markdown from the rendered chip, "n1:true" from "n1:false" for a node
    // "n1", because the two are anchored to different ranges although the node is the same.
    const QString key = node->id() + (raw ? QStringLiteral(":true") : QStringLiteral(":false"));
    if (raw)
        return Target{key, node, inlineNodeMarkdownStartPosition(node),
                      inlineNodeMarkdownEndPosition(node),
                      MkDocumentRangeAnchorExtent::finalTextRow};
    // The chip itself, as one rendered character.
    return Target{key, node,
                  DocumentPosition(node, TextNodePosition(0), MkPositionAffinity::downstream),
                  DocumentPosition(node, TextNodePosition(1), MkPositionAffinity::downstream),
                  MkDocumentRangeAnchorExtent::renderedSelection};
}

// Ties playback to the target: a target attaches its node and no target stops the player. Both
// paths may be taken repeatedly, since attach and detach return early when there is nothing to
// change.
void MkInlineMediaControlsOverlay::prepareTarget(const std::optional<Target> &target)
{
    if (!target) {
        // The caret left a dismissed embed: the dismissal is forgotten.
        const auto caretMedia = std::dynamic_pointer_cast<MkInlineMediaNode>(caretActiveNode());
        // The dismissal survives while the caret is still inside a media embed. Were it dropped on
        // this path regardless, the next update after closing would open the box again.
        if (!caretMedia || !hasInteriorMarkdownCaretOnNode(inputs().caretPosition, *caretMedia))
            m_dismissedNodeId.reset();
        detach();
        return;
    }
    attach(std::static_pointer_cast<MkInlineMediaNode>(target->node));
}

void MkInlineMediaControlsOverlay::attach(const std::shared_ptr<MkInlineMediaNode> &node)
{
    // The same node keeps its player running; only a change of node goes further, so ordinary
    // updates do not restart the sound.
    if (node->id() == m_attachedNodeId)
        return;
    // Has to run before m_attachedNodeId changes, or the old recording's position would be stored
    // under the new node's id.
    rememberCurrentPosition();
    // Set before the coroutine starts, because the coroutine compares this id with its own to
    // notice that another node has taken over.
    m_attachedNodeId = node->id();
    MkDocumentView *view = liveView();
    const std::chrono::microseconds position = view
        ? view->mediaPlaybackPositions().value(node->id(), std::chrono::microseconds(0))
        : std::chrono::microseconds(0);
    attachWhenReady(QPointer<MkInlineMediaControlsOverlay>(this), node, node->id(), position);
}

// Stops playback in a fixed order: the position is saved while the player still has one, the
// controls drop their pointer, and only then is the player disposed and deleted. The controls may
// not exist yet, as they are made with the box.
void MkInlineMediaControlsOverlay::detach()
{
    if (!m_player && !m_attachedNodeId)
        return;
    rememberCurrentPosition();
    if (m_controls)
        m_controls->setPlayer(nullptr);
    if (m_player) {
        m_player->dispose();
        m_player.reset();
    }
    m_attachedNodeId.reset();
}

void MkInlineMediaControlsOverlay::rememberCurrentPosition()
{
    MkDocumentView *view = liveView();
    // Without a view, a node or a player there is nothing to store. The positions live in the
    // view, so they outlast the player and are found again by attach.
    if (view && m_attachedNodeId && m_player)
        view->mediaPlaybackPositions().insert(*m_attachedNodeId, m_player->state().position);
}

// Gets the node playing in the background. It works through self instead of this, and takes its
// arguments by value, because the overlay can be destroyed or turn to another node during each
// wait; after a wait the id is compared again and a stale run just ends.
QCoro::Task<void>
MkInlineMediaControlsOverlay::attachWhenReady(QPointer<MkInlineMediaControlsOverlay> self,
                                              std::shared_ptr<MkInlineMediaNode> node, QString id,
                                              std::chrono::microseconds position)
{
    try {
        // A local copy keeps the function alive while its task is awaited, even if the overlay and
        // its member go away.
        const PlaybackReady ready = self->m_playbackReady;
        co_await ready();
    } catch (...) {
        // No playback on this machine: no box, and nothing to report.
        co_return;
    }
    if (!self || self->m_attachedNodeId != id)
        co_return;
    if (!self->m_player) {
        // The player is made once playback is known to work and is kept for the next node until
        // detach. The rebuild lets updateBox hand it to the controls, which had none before.
        self->m_player = self->m_playerFactory();
        self->rebuild();
    }
    try {
        const std::optional<QString> path = co_await self->playablePathForNode(node);
        if (!path || !self || self->m_attachedNodeId != id || !self->m_player)
            co_return;
        // The player can be disposed and deleted while it opens the file, so it is watched on its
        // own, apart from the overlay.
        QPointer<MkMediaPlayer> player = self->m_player.get();
        co_await player->open(*path);
        // A recording without a remembered position simply stays at its start.
        if (position <= std::chrono::microseconds(0) || !self || !player)
            co_return;
        // The remembered position is applied after the length is known or the wait has run out,
        // not while the file is still loading.
        if (player->state().duration < std::chrono::microseconds(1))
            co_await waitForDuration(self, player);
        // Another node or another player may have taken over during the wait; seeking then would
        // move the wrong recording.
        if (self && player && self->m_player.get() == player && self->m_attachedNodeId == id)
            player->seek(position);
    } catch (...) {
        mkLogCurrentException(kMediaControlsLogArea, QStringLiteral("Could not open the media"));
    }
}

QCoro::Task<void>
MkInlineMediaControlsOverlay::waitForDuration(QPointer<MkInlineMediaControlsOverlay> self,
                                              QPointer<MkMediaPlayer> player)
{
    // Ends at the first duration above zero, or after the wait's limit.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // Three sources can end the wait: the timer, the first real duration and the end of the
    // player. The test lets the first one finish the promise and turns the later ones into no-ops.
    // The promise is shared, so it lives as long as one of their callbacks.
    const auto finish = [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    };
    const MkTimerFactory &timers = self->m_timers ? *self->m_timers : MkTimerFactory::system();
    std::unique_ptr<MkSingleShotTimer> timeout = timers.createSingleShotTimer(finish);
    timeout->start(kDurationWait);
    const QMetaObject::Connection connection =
        QObject::connect(player, &MkMediaPlayer::durationChanged, player,
                         [finish](std::chrono::microseconds duration) {
                             if (duration > std::chrono::microseconds(0))
                                 finish();
                         });
    // Ends the wait at once when the player goes away, instead of leaving the coroutine to wait
    // for the timer.
    QObject::connect(player, &QObject::destroyed, player, finish);
    co_await done;
    QObject::disconnect(connection);
    timeout->cancel();
}

// Gives the path or address to open for a node. Embedded bytes go to a file in the temporary
// folder, while other sources are resolved to a link and filtered by mkPlayableLink. None means
// that nothing is opened, and attachWhenReady then ends quietly.
QCoro::Task<std::optional<QString>>
MkInlineMediaControlsOverlay::playablePathForNode(std::shared_ptr<MkInlineMediaNode> node)
{
    MkDocumentView *view = liveView();
    if (!view)
        co_return std::nullopt;
    const QPointer<MkInlineMediaControlsOverlay> self(this);
    MkDocument &document = view->document();
    const std::shared_ptr<const MkAsset> asset =
        document.root()->assetStore().resolveSource(node->source());
    if (asset) {
        // Named by the digest of the bytes, never by the note's text: an asset id can hold any
        // characters, and two notes' ids can coincide.
        const QByteArray bytes = asset->bytes();
        const QString digest = mkMediaFileDigest(bytes);
        const QString folder = temporaryMediaFolder();
        try {
            mkEnsurePrivateFolder(folder, QStringLiteral("media folder"));
        } catch (const MkFileSystemException &error) {
            MkAppLogger::error(QString::fromUtf8(error.what()), QStringLiteral("media"));
            co_return std::nullopt;
        }
        const QString path = QDir(folder).filePath(digest + QLatin1Char('.')
                                                   + extensionForMimeType(asset->mimeType()));
        // Noted before the file is written and before the first wait, so the destructor removes
        // the file on the early returns too, and no member has to be touched after the write.
        m_writtenMedia.insert(path);
        // The owner may read and write the file and nobody else may use it. Where the mode cannot
        // be set, the path is withheld and the recording is not played.
        constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        // A file that was there before keeps its mode, on replacing too, so it is narrowed.
        if (mkMediaFileDigestOf(path) == digest)
            co_return QFile::setPermissions(path, ownerOnly) ? std::optional(path) : std::nullopt;
        // Answers true while the file does not hold these bytes, reading it afresh when asked.
        // Path and digest are passed on by value, so the check does not depend on the lambda's
        // lifetime.
        MkVerifyBeforeReplace stillNeeded = [path, digest]() -> QCoro::Task<bool> {
            return mkMediaFileNeedsWriting(path, digest);
        };
        const bool written = co_await MkSafeFileOperations::instance().replaceBytes(
            path, bytes, std::move(stillNeeded), ownerOnly);
        // Refused only when another process has just written the same bytes.
        if ((written || mkMediaFileDigestOf(path) == digest) && QFile::setPermissions(path, ownerOnly))
            co_return path;
        co_return std::nullopt;
    }
    const MkDocumentRootNodeViewModel &root = view->documentViewModel().rootNodeViewModel();
    // A copy of the resolver, so it stays valid during the wait even if the root view model is
    // gone by then.
    const MkAsyncResourcePathResolver resolver = root.resolveResourcePathAsync();
    if (resolver) {
        const std::optional<QString> resolved = co_await resolver(node->source());
        // The tab may have closed meanwhile.
        if (!self || !self->liveView())
            co_return std::nullopt;
        // An absent or empty answer is not final: the document's own resolver is tried next, and
        // both results pass through the same filter.
        if (resolved && !resolved->isEmpty())
            co_return mkPlayableLink(*resolved);
        co_return mkPlayableLink(self->liveView()->document().resolveResourcePath(node->source()));
    }
    co_return mkPlayableLink(document.resolveResourcePath(node->source()));
}

void MkInlineMediaControlsOverlay::buildBoxContent()
{
    m_controlsHolder = new QWidget;
    auto *layout = new QHBoxLayout(m_controlsHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    m_controls = new MediaControlsBox(m_controlsHolder);
    layout->addWidget(m_controls);
    setBoxContent(m_controlsHolder, kPadding);
}

// Brings the controls in line with the target: player, offered actions, then width. The player may
// still be null, because the box can show before attachWhenReady has made one; that coroutine
// rebuilds the overlay, so the player can be handed over later.
void MkInlineMediaControlsOverlay::updateBox(const Target &target)
{
    m_controls->setPlayer(m_player.get());
    const std::shared_ptr<MkInlineMediaNodeViewModel> model = viewModelOf(target.node->id());
    MkDocumentView *view = liveView();
    const MkDocumentRootNodeViewModel &root = view->documentViewModel().rootNodeViewModel();
    MediaControlsBox::Actions actions;
    actions.onClose = [this] { closeControls(); };
    if (model && root.saveMediaHandler())
        actions.onSave = [this] { runMediaAction(QStringLiteral("save")); };
    // Moving is for embedded media and embedding for linked media, so the menu does not offer both
    // at once. Saving needs just a handler and a view model.
    if (model && model->isInternalAsset() && root.moveEmbeddedMediaHandler())
        actions.onMove = [this] { runMediaAction(QStringLiteral("move")); };
    if (model && !model->isInternalAsset())
        actions.onEmbed = [this] { runMediaAction(QStringLiteral("embed")); };
    m_controls->setActions(std::move(actions));
    // The room of the box's content: the viewport less its margins, the padding and the border.
    const int room = width() - int(2 * kMargin) - kPadding.left() - kPadding.right() - 2;
    m_controls->setAvailableWidth(room);
    // The inner box announces its new size before the holder does and the holder adjusts last, so
    // it measures the rearranged content.
    m_controls->updateGeometry();
    m_controlsHolder->updateGeometry();
    m_controlsHolder->adjustSize();
}

// Runs one menu action on the attached node. The conditions of updateBox are tested again, as the
// document or the handlers may have changed since the menu was filled; an action that no longer
// fits does nothing.
QCoro::Task<void> MkInlineMediaControlsOverlay::runMediaAction(QString action)
{
    if (!m_attachedNodeId)
        co_return;
    const QPointer<MkInlineMediaControlsOverlay> self(this);
    const std::shared_ptr<MkInlineMediaNodeViewModel> model = viewModelOf(*m_attachedNodeId);
    MkDocumentView *view = liveView();
    if (!model || !view)
        co_return;
    const MkDocumentRootNodeViewModel &root = view->documentViewModel().rootNodeViewModel();
    try {
        if (action == u"save" && root.saveMediaHandler()) {
            root.saveMediaHandler()(*model);
        } else if (action == u"move" && root.moveEmbeddedMediaHandler()
                   && model->isInternalAsset()) {
            root.moveEmbeddedMediaHandler()(*model);
        } else if (action == u"embed" && !model->isInternalAsset()) {
            const auto node =
                std::static_pointer_cast<MkInlineImageNode>(model->node().shared_from_this());
            // Loading can take a while. The local pointers keep the view model and the node alive
            // meanwhile, and the overlay is tested afterwards, since the command needs it. Missing
            // or empty bytes leave the link as it was.
            const std::optional<QByteArray> bytes = co_await model->loadImageBytesForExport();
            if (self && bytes && !bytes->isEmpty())
                self->execute(
                    SaveInlineImageAsInternalCommand(node, *bytes, model->suggestedMimeType()));
        }
    } catch (...) {
        // The menu does not wait for this task, so a failure has to be logged here or it would go
        // unnoticed.
        mkLogCurrentException(kMediaControlsLogArea, QStringLiteral("A media action failed"));
    }
}

// Closes the box for both ways it can be open. With the caret inside an embed its id is remembered
// as dismissed, and the mark of an opened chip is cleared in the view model. Both come before the
// rebuild, which would otherwise find the same node again.
void MkInlineMediaControlsOverlay::closeControls()
{
    const auto caretMedia = std::dynamic_pointer_cast<MkInlineMediaNode>(caretActiveNode());
    if (caretMedia && hasInteriorMarkdownCaretOnNode(inputs().caretPosition, *caretMedia))
        m_dismissedNodeId = caretMedia->id();
    if (MkDocumentView *view = liveView())
        view->documentViewModel().rootNodeViewModel().clearOpenMediaControlsNodeId();
    detach();
    rebuild();
}
