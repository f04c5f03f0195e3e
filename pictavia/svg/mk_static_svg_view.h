#pragma once

#include "pictavia/src/animation/mk_animated_svg_picture_state.h"
#include "pictavia/src/animation/painter/mk_animated_svg_painter_types.h"
#include "pictavia/svg/mk_svg_picture.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class QPainter;

// The static road of a picture: it loads the source's bytes through the source cache, decodes
// them as UTF-8 (malformed sequences replaced), parses them once as a check and then shows a
// still AnimatedSvgPicture clipped to its viewBox. Until the check has completed, and when the
// source did not load, decode or parse, it shows an empty full-width box. The check always
// completes through the event loop, so the first show is that empty box.
class StaticSvgView : public QObject
{
    Q_OBJECT

public:
    explicit StaticSvgView(SvgPicture picture, QObject *parent = nullptr);
    ~StaticSvgView() override;

    // The view is shown: its source starts loading.
    void mount();
    // A new configuration; a loader that equals the current one keeps what is shown.
    void update(SvgPicture picture);
    // The folder the shown picture may read image files from; set before mounting.
    void setLocalImageFolder(const QString &folder) { m_localImageFolder = folder; }

    const SvgPicture &picture() const { return m_picture; }
    // The shown picture; nullptr while the placeholder shows.
    AnimatedSvgPictureState *resolvedPicture() const { return m_resolvedPicture.get(); }
    bool isShowingPlaceholder() const { return !m_resolvedPicture; }
    bool isResolutionPending() const { return m_pending; }
    const std::optional<SvgResolution> &resolution() const { return m_resolution; }

    QSizeF layoutSize(const QSizeF &maximum) const;
    void paint(QPainter &painter, const QRectF &rect) const;
    // The resolved picture's own semantics; an unlabelled image while it has none.
    std::optional<SvgPictureSemantics> semantics() const;

Q_SIGNALS:
    void repaintNeeded();

private:
    void ensureFuture();
    void resolveSource();
    void acceptResolution(int serial, SvgResolution resolution);
    void build();
    void buildResolved(const QString &text);
    void buildDefaultPlaceholder();

    SvgPicture m_picture;
    std::optional<SvgCacheKey> m_key;
    std::optional<SvgResolution> m_resolution;
    bool m_pending = false;
    // Raised for every resolution started, so only the newest one is accepted.
    int m_resolutionSerial = 0;
    std::unique_ptr<AnimatedSvgPictureState> m_resolvedPicture;
    QString m_localImageFolder;
};
