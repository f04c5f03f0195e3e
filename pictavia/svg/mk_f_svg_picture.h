#pragma once

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/mk_rendering_strategy.h"
#include "pictavia/svg/mk_svg_picture.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <limits>
#include <memory>
#include <optional>

class QPainter;
class StaticSvgView;

// The kinds of source a picture view can show; only SVG text is in use.
enum class FSvgSourceType { string, asset, file, network, memory };

// "_FSvgSourceType.string".
QString fSvgSourceTypeText(FSvgSourceType type);

// The one picture view through which the program shows an SVG text. It takes the animated road
// (a playing picture, not clipped to its viewBox) when the text animates, else the static road
// (loaded through the source cache, checked, then a still picture clipped to its viewBox), and
// chooses again whenever the text changes. Host-neutral: a widget or a render box lays it out,
// paints it into a rectangle and repaints it when it asks to.
class FSvgPicture : public QObject
{
    Q_OBJECT

public:
    enum class Road { animated, still };

    explicit FSvgPicture(QString string, QObject *parent = nullptr);
    // The picture's images may also be read from the files of `localImageFolder` (see
    // AnimatedSvgPictureState::setLocalImageFolder), on either road.
    FSvgPicture(QString string, QString localImageFolder, QObject *parent = nullptr);
    ~FSvgPicture() override;

    // The fields the program passes; the roads use these same values.
    double width = std::numeric_limits<double>::infinity();
    std::optional<double> height;
    SvgPictureFit fit = SvgPictureFit::contain;
    SvgPictureAlignment alignment;
    SvgClipBehavior clipBehavior = SvgClipBehavior::hardEdge;
    RenderingStrategy renderingStrategy = RenderingStrategy::picture;
    double playbackRate = 1;
    bool autoPlay = true;
    FSvgSourceType sourceType = FSvgSourceType::string;

    const QString &string() const { return m_string; }
    // A new text; the road is chosen again, and a change of road replaces the picture.
    void setString(const QString &string);

    Road road() const { return m_road; }
    // The animated road's picture; nullptr on the static road.
    AnimatedSvgPictureState *animatedPicture() const { return m_animated.get(); }
    // The static road's view; nullptr on the animated road.
    StaticSvgView *staticView() const { return m_static.get(); }
    // The picture being shown, on either road; nullptr while the static road shows its
    // placeholder.
    AnimatedSvgPictureState *shownPicture() const;

    // An integer hash of the source: its kind and text.
    size_t sourceCacheKey() const;

    // The picture's rectangle within a box of at most `maximum`: the full width and the
    // picture's own height (all there is without one); no height for an empty box.
    QSizeF layoutSize(const QSizeF &maximum) const;
    void paint(QPainter &painter, const QRectF &rect) const;
    std::optional<SvgPictureSemantics> semantics() const;
    bool acceptsPointerInput() const;
    // A hidden picture's animation does not tick; it resumes where it stood once shown.
    void setTickerMuted(bool muted);
    bool isTickerMuted() const { return m_tickerMuted; }
    // The host's pointer, in logical pixels of the rectangle the picture is painted into; the
    // shown picture receives it only while it takes pointer input.
    void pointerPressed(QPointF position, double slop);
    void pointerMoved(QPointF position);
    void pointerReleased(QPointF position);
    void pointerCancelled();
    void pointerEntered(QPointF position);
    void pointerHovered(QPointF position);
    void pointerLeft();
    // The mouse is over a link of the picture.
    bool isOverLink() const;

Q_SIGNALS:
    // Paint again, and lay out again: the picture's height can change with what it shows.
    void repaintNeeded();

private:
    // The shown picture while it takes pointer input.
    AnimatedSvgPictureState *inputPicture() const;
    void buildResolvedSvg();
    void buildAnimated(const QString &text);
    void buildStatic(const QString &text);

    QString m_string;
    QString m_localImageFolder;
    Road m_road = Road::still;
    std::unique_ptr<AnimatedSvgPictureState> m_animated;
    std::unique_ptr<StaticSvgView> m_static;
    // The cached resolution of the other source kinds and the key it belongs to; text never
    // fills them.
    std::optional<size_t> m_cachedResolutionKey;
    bool m_tickerMuted = false;
};
