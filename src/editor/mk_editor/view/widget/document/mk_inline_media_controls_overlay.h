#pragma once

#include "editor/mk_editor/view/widget/document/mk_anchored_overlay_layer.h"
#include "platform/media_playback/mk_media_player.h"

#include <QCoroTask>

#include <QPointer>
#include <QSet>
#include <QSlider>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkInlineMediaNode;
class MkInlineMediaNodeViewModel;
class MkTimerFactory;
class QLabel;
class QGridLayout;

// A 30 x 30 icon button of the player controls, with a 20-px glyph and its tooltip.
class MediaControlButton : public QToolButton
{
    Q_OBJECT

public:
    static constexpr int kSide = 30;
    static constexpr int kGlyphSize = 20;

    MediaControlButton(const QString &glyph, const QString &tooltip, QWidget *parent = nullptr);
    void setGlyph(const QString &glyph);
    const QString &glyph() const { return m_glyph; }

private:
    QString m_glyph;
};

// The seek bar: enabled once the duration is known, following the position while not dragged,
// seeking to the dropped value at the end of a drag.
class MediaSeekBar : public QSlider
{
    Q_OBJECT

public:
    explicit MediaSeekBar(QWidget *parent = nullptr);
    // Follows this player (none: disabled at 0).
    void setPlayer(MkMediaPlayer *player);

    std::chrono::microseconds position() const { return m_position; }
    std::chrono::microseconds duration() const { return m_duration; }
    // Milliseconds while the thumb is held; none otherwise.
    const std::optional<int> &dragValue() const { return m_dragValue; }

private:
    void refresh();

    QPointer<MkMediaPlayer> m_player;
    QList<QMetaObject::Connection> m_subscriptions;
    std::chrono::microseconds m_position{0};
    std::chrono::microseconds m_duration{0};
    std::optional<int> m_dragValue;
};

// The box of the player controls: play or pause, stop, the seek bar, ten-second skips, the time
// text, the menu of the embed's media actions and close. 420 px or more of room lay them out in
// one row, less in two.
class MediaControlsBox : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSingleRowWidth = 420;
    static constexpr int kSeekMin = 72;
    static constexpr int kSeekMax = 140;

    struct Actions
    {
        std::function<void()> onClose;
        std::function<void()> onSave;
        std::function<void()> onMove;
        std::function<void()> onEmbed;
    };

    explicit MediaControlsBox(QWidget *parent = nullptr);

    void setPlayer(MkMediaPlayer *player);
    MkMediaPlayer *player() const { return m_player; }
    void setActions(Actions actions);
    // Lays the controls out for the room the box's content has.
    void setAvailableWidth(int width);
    bool hasMenu() const;
    // W - 280 with a menu, W - 250 without, within 72 to 140.
    static int seekBarWidthFor(int availableWidth, bool hasMenu);
    bool isSingleRow() const { return m_singleRow; }

    MediaControlButton *playButton() const { return m_play; }
    MediaControlButton *stopButton() const { return m_stop; }
    MediaControlButton *backButton() const { return m_back; }
    MediaControlButton *forwardButton() const { return m_forward; }
    MediaControlButton *closeButton() const { return m_close; }
    QToolButton *menuButton() const { return m_menu; }
    MediaSeekBar *seekBar() const { return m_seek; }
    QLabel *timeLabel() const { return m_time; }
    // The menu's labels in order, dividers as "---".
    QStringList menuLabels() const;

    // Skips by the offset, kept within the start and the known duration.
    void skip(std::chrono::milliseconds offset);
    // "m:ss / m:ss".
    static QString timeText(std::chrono::microseconds position, std::chrono::microseconds duration);

private:
    void arrange();
    void refreshTime();
    void refreshPlaying();
    void showMenu();

    QPointer<MkMediaPlayer> m_player;
    QList<QMetaObject::Connection> m_subscriptions;
    Actions m_actions;
    int m_availableWidth = kSingleRowWidth;
    bool m_singleRow = true;
    MediaControlButton *m_play;
    MediaControlButton *m_stop;
    MediaControlButton *m_back;
    MediaControlButton *m_forward;
    MediaControlButton *m_close;
    QToolButton *m_menu;
    MediaSeekBar *m_seek;
    QLabel *m_time;
    QGridLayout *m_grid;
};

// The player controls of the audio embed whose Markdown holds the caret, or whose chip a tap
// opened: a box below the embed (above it near the bottom) that owns one media player. Embedded
// audio is written to a temporary file named by the digest of its bytes. Each embed's position
// is remembered on the document view and restored when its controls open again.
class MkInlineMediaControlsOverlay : public MkAnchoredOverlayLayer
{
    Q_OBJECT

public:
    static constexpr double kGap = 6;
    static constexpr std::chrono::milliseconds kDurationWait{5000};
    static constexpr QMargins kPadding{6, 2, 6, 2};

    // Makes the media playback component ready once per process; may raise.
    using PlaybackReady = std::function<QCoro::Task<void>()>;

    explicit MkInlineMediaControlsOverlay(QWidget *parent = nullptr);
    ~MkInlineMediaControlsOverlay() override;

    // For tests: the player, the start-up, the folder of temporary media files and the timers.
    void setPlayerFactory(MkMediaPlayerFactory factory) { m_playerFactory = std::move(factory); }
    void setPlaybackReady(PlaybackReady ready) { m_playbackReady = std::move(ready); }
    void setTemporaryMediaFolder(QString folder) { m_temporaryFolder = std::move(folder); }
    void setTimerFactory(const MkTimerFactory *timers) { m_timers = timers; }

    MkMediaPlayer *player() const { return m_player.get(); }
    const std::optional<QString> &attachedNodeId() const { return m_attachedNodeId; }
    const std::optional<QString> &dismissedNodeId() const { return m_dismissedNodeId; }
    // None until the box first shows.
    MediaControlsBox *controlsBox() const { return m_controls; }
    // The private folder that embedded media is played from, one file per digest; the files
    // this overlay wrote go when it does.
    QString temporaryMediaFolder() const;
    // "mnemark_embedded_media" in the user's runtime folder, else in the cache folder.
    static QString defaultTemporaryMediaFolder();
    // Removes the folder and what it holds, at start-up.
    static void clearTemporaryMedia(const QString &folder = defaultTemporaryMediaFolder());

    // The box's close button.
    void closeControls();
    // The audio embed whose controls are open, or none.
    std::shared_ptr<MkInlineMediaNode> openAudioNode() const;
    // The extension for a MIME type ("bin" for an unknown one).
    static QString extensionForMimeType(const QString &mimeType);
    // Where the node's media plays from: embedded media written to the temporary folder, a
    // linked file or http(s) address; none otherwise.
    QCoro::Task<std::optional<QString>>
    playablePathForNode(std::shared_ptr<MkInlineMediaNode> node);

protected:
    void buildBoxContent() override;
    std::optional<Target> findTarget() const override;
    void prepareTarget(const std::optional<Target> &target) override;
    bool canShowBox() const override { return m_player != nullptr; }
    void updateBox(const Target &target) override;

private:
    bool isRawCaretAudioNode(const MkInlineMediaNode &node) const;
    void attach(const std::shared_ptr<MkInlineMediaNode> &node);
    void detach();
    void rememberCurrentPosition();
    std::shared_ptr<MkInlineMediaNodeViewModel> viewModelOf(const QString &id) const;
    QCoro::Task<void> runMediaAction(QString action);
    static QCoro::Task<void> attachWhenReady(QPointer<MkInlineMediaControlsOverlay> self,
                                             std::shared_ptr<MkInlineMediaNode> node, QString id,
                                             std::chrono::microseconds position);
    static QCoro::Task<void> waitForDuration(QPointer<MkInlineMediaControlsOverlay> self,
                                             QPointer<MkMediaPlayer> player);

    MkMediaPlayerFactory m_playerFactory;
    PlaybackReady m_playbackReady;
    QString m_temporaryFolder;
    QSet<QString> m_writtenMedia;
    const MkTimerFactory *m_timers = nullptr;
    std::unique_ptr<MkMediaPlayer> m_player;
    std::optional<QString> m_attachedNodeId;
    std::optional<QString> m_dismissedNodeId;
    MediaControlsBox *m_controls = nullptr;
    QWidget *m_controlsHolder = nullptr;
};
