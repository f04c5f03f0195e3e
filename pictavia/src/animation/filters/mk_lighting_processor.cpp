#include "pictavia/src/animation/filters/mk_lighting_processor.h"

#include "pictavia/src/animation/filters/mk_svg_filter_passes.h"

#include "pictavia/src/animation/painter/mk_svg_raster_effects.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kLightingEpsilon = 1e-6;
constexpr double kLightingPi = 3.141592653589793;

double lightingRadians(double degrees)
{
    return degrees * kLightingPi / 180;
}

int lightingWrap(int value, int size)
{
    const int rest = value % size;
    return rest < 0 ? rest + size : rest;
}

// A colour byte of the light scaled by h; a NaN from values that do not read gives 0.
uchar lightingChannel(double component, double h)
{
    const double value = std::round(component * 255 * h);
    return std::isfinite(value) ? uchar(std::clamp(value, 0.0, 255.0)) : uchar(0);
}

} // namespace

double LightingVector3::length() const
{
    return std::sqrt(x * x + y * y + z * z);
}

LightingVector3 LightingVector3::normalize() const
{
    const double size = length();
    if (!(size >= kLightingEpsilon)) {
        return unitZ();
    }
    return *this / size;
}

QString LightingVector3::toString() const
{
    return QStringLiteral("Vec3(%1, %2, %3)").arg(x).arg(y).arg(z);
}

LightingVector3 DistantLightCalculator::direction() const
{
    const double azimuth = lightingRadians(m_light.azimuth);
    const double elevation = lightingRadians(m_light.elevation);
    return LightingVector3 {std::cos(azimuth) * std::cos(elevation), std::sin(azimuth) * std::cos(elevation),
                            std::sin(elevation)}
        .normalize();
}

LightDirection PointLightCalculator::directionAndIntensityAt(double x, double y, double z) const
{
    const LightingVector3 toLight = LightingVector3 {m_light.x, m_light.y, m_light.z} - LightingVector3 {x, y, z};
    const double distance = toLight.length();
    if (!(distance > kLightingEpsilon)) {
        return {};
    }
    return {toLight / distance, 1};
}

LightDirection SpotLightCalculator::directionAndIntensityAt(double x, double y, double z) const
{
    const LightingVector3 light {m_light.x, m_light.y, m_light.z};
    const LightingVector3 point {x, y, z};
    const LightingVector3 toLight = (light - point).normalize();
    const LightingVector3 fromLight = (point - light).normalize();
    const LightingVector3 spotDirection =
        (LightingVector3 {m_light.pointsAtX, m_light.pointsAtY, m_light.pointsAtZ} - light).normalize();
    double angle = m_light.limitingConeAngle;
    if (angle == 0 || angle > 90 || angle < -90) {
        angle = 90;
    }
    const double cosConeAngle = std::cos(lightingRadians(angle));
    const double cosine = fromLight.dot(spotDirection);
    if (cosine < cosConeAngle) {
        return {toLight, 0};
    }
    const double clamped = std::clamp(cosine, 0.0, 1.0);
    double intensity = std::pow(clamped, m_light.specularExponent);
    if (clamped < cosConeAngle + kConeEdge) {
        intensity *= (clamped - cosConeAngle) / kConeEdge;
    }
    return {toLight, intensity};
}

LightDirection getDirectionAndIntensityAt(const SvgLightSource &light, double x, double y, double z)
{
    switch (light.kind()) {
    case SvgLightSource::Kind::spot:
        return SpotLightCalculator(static_cast<const SvgSpotLightSource &>(light)).directionAndIntensityAt(x, y, z);
    case SvgLightSource::Kind::point:
        return PointLightCalculator(static_cast<const SvgPointLightSource &>(light)).directionAndIntensityAt(x, y, z);
    case SvgLightSource::Kind::distant:
        return {DistantLightCalculator(static_cast<const SvgDistantLightSource &>(light)).direction(), 1};
    }
    return {};
}

SurfaceNormalCalculator::SurfaceNormalCalculator(double surfaceScale, std::optional<double> kernelUnitLengthX,
                                                 std::optional<double> kernelUnitLengthY, LightingEdgeMode edgeMode)
    : m_surfaceScale(surfaceScale), m_unitX(kernelUnitLengthX.value_or(1)), m_unitY(kernelUnitLengthY.value_or(1)),
      m_edgeMode(edgeMode)
{
}

double SurfaceNormalCalculator::getAlphaAt(const QByteArray &alphas, int x, int y, int width, int height) const
{
    if (x < 0 || x >= width || y < 0 || y >= height) {
        switch (m_edgeMode) {
        case LightingEdgeMode::duplicate:
            x = std::clamp(x, 0, width - 1);
            y = std::clamp(y, 0, height - 1);
            break;
        case LightingEdgeMode::wrap:
            x = lightingWrap(x, width);
            y = lightingWrap(y, height);
            break;
        case LightingEdgeMode::none:
            return 0;
        }
    }
    return uchar(alphas[qsizetype(width) * y + x]);
}

LightingVector3 SurfaceNormalCalculator::computeNormalAt(const QByteArray &alphas, int x, int y, int width,
                                                         int height) const
{
    std::array<double, 9> neighbourhood {};
    int index = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            neighbourhood[index++] = getAlphaAt(alphas, x + dx, y + dy, width, height);
        }
    }
    return computeNormal(neighbourhood);
}

LightingVector3 SurfaceNormalCalculator::computeNormal(const std::array<double, 9> &a) const
{
    const double topLeft = a[0], top = a[1], topRight = a[2], left = a[3], right = a[5], bottomLeft = a[6],
                 bottom = a[7], bottomRight = a[8];
    const double nx = -m_surfaceScale / (4 * m_unitX)
                      * ((topRight - topLeft) + 2 * (right - left) + (bottomRight - bottomLeft)) / 255;
    const double ny = -m_surfaceScale / (4 * m_unitY)
                      * ((bottomLeft - topLeft) + 2 * (bottom - top) + (bottomRight - topRight)) / 255;
    return LightingVector3 {nx, ny, 1}.normalize();
}

QByteArray LightingProcessor::extractAlpha(const QByteArray &pixels, int width, int height)
{
    const qsizetype count = qsizetype(width) * height;
    QByteArray alphas(count, Qt::Uninitialized);
    for (qsizetype k = 0; k < count; ++k) {
        alphas[k] = pixels[4 * k + 3];
    }
    return alphas;
}

std::shared_ptr<const SvgLightSource> LightingProcessor::effectiveLightSourceForImageSize() const
{
    if (!usesObjectBoundingBoxPrimitiveUnits || !lightSource) {
        return lightSource;
    }
    const double width = std::max(0.0, imageWidth);
    const double height = std::max(0.0, imageHeight);
    if (width == 0 || height == 0) {
        return lightSource;
    }
    const double ox = objectBoundingBoxX.value_or(0);
    const double oy = objectBoundingBoxY.value_or(0);
    const double diagonal = std::sqrt((width * width + height * height) / 2);
    switch (lightSource->kind()) {
    case SvgLightSource::Kind::point: {
        auto light = std::make_shared<SvgPointLightSource>(static_cast<const SvgPointLightSource &>(*lightSource));
        light->x = light->x * width + ox;
        light->y = light->y * height + oy;
        light->z = light->z * diagonal;
        return light;
    }
    case SvgLightSource::Kind::spot: {
        auto light = std::make_shared<SvgSpotLightSource>(static_cast<const SvgSpotLightSource &>(*lightSource));
        light->x = light->x * width + ox;
        light->y = light->y * height + oy;
        light->z = light->z * diagonal;
        light->pointsAtX = ox + light->pointsAtX * width;
        light->pointsAtY = oy + light->pointsAtY * height;
        light->pointsAtZ = light->pointsAtZ * diagonal;
        return light;
    }
    case SvgLightSource::Kind::distant:
        break;
    }
    return lightSource;
}

template <typename Shade>
QByteArray LightingProcessor::process(const QByteArray &pixels, int width, int height, bool alphaFromColor,
                                      Shade shade) const
{
    if (width <= 0 || height <= 0 || pixels.size() != qint64(width) * height * 4 || !lightSource) {
        return QByteArray(qMax<qint64>(0, pixels.size()), '\0');
    }
    const QByteArray alphas = extractAlpha(pixels, width, height);
    const SurfaceNormalCalculator normals(surfaceScale, kernelUnitLengthX, kernelUnitLengthY, edgeMode);
    const std::shared_ptr<const SvgLightSource> light = effectiveLightSourceForImageSize();
    const double red = lightingColor.redF();
    const double green = lightingColor.greenF();
    const double blue = lightingColor.blueF();
    QByteArray output(pixels.size(), Qt::Uninitialized);
    auto *target = reinterpret_cast<uchar *>(output.data());
    const auto lightRows = [&](int firstRow, int endRow) {
        for (int i = firstRow; i < endRow; ++i) {
            for (int j = 0; j < width; ++j) {
                const LightingVector3 normal = normals.computeNormalAt(alphas, j, i, width, height);
                const double z = uchar(alphas[qsizetype(width) * i + j]) / 255.0 * surfaceScale;
                const LightDirection lit =
                    getDirectionAndIntensityAt(*light, j + surfaceOriginX, i + surfaceOriginY, z);
                const double h = shade(normal, lit);
                uchar *pixel = target + (qsizetype(width) * i + j) * 4;
                pixel[0] = lightingChannel(red, h);
                pixel[1] = lightingChannel(green, h);
                pixel[2] = lightingChannel(blue, h);
                pixel[3] = alphaFromColor ? std::max({pixel[0], pixel[1], pixel[2]}) : uchar(255);
            }
        }
    };
    SvgRasterEffects::forBands(height, qint64(width) * height, lightRows);
    return output;
}

QByteArray LightingProcessor::processDiffuse(const QByteArray &pixels, int width, int height,
                                             double diffuseConstant) const
{
    return process(pixels, width, height, false, [&](const LightingVector3 &normal, const LightDirection &lit) {
        const double f = std::clamp(normal.dot(lit.direction), 0.0, 1.0);
        // + 0.0 turns −0 into 0.
        return std::clamp(f * diffuseConstant * lit.intensity, 0.0, 1.0) + 0.0;
    });
}

QByteArray LightingProcessor::processSpecular(const QByteArray &pixels, int width, int height,
                                              double specularConstant, double specularExponent) const
{
    return process(pixels, width, height, true, [&](const LightingVector3 &normal, const LightDirection &lit) {
        const LightingVector3 halfway = (lit.direction + LightingVector3::unitZ()).normalize();
        const double f = std::pow(std::clamp(normal.dot(halfway), 0.0, 1.0), specularExponent);
        return std::clamp(f * specularConstant * lit.intensity, 0.0, 1.0);
    });
}

bool svgUsesObjectBoundingBoxPrimitiveUnits(const SvgFilter &primitive)
{
    return SvgFilterPassRunner::isFeImagePrimitiveUnitsObjectBoundingBox(primitive);
}

namespace {

std::shared_ptr<LightingProcessor> lightingProcessorFor(const SvgFilter &primitive, const SvgLightingFields &fields,
                                                        double height, double width,
                                                        const SvgLightingPlacement &placement)
{
    if (!fields.lightSource) {
        return nullptr;
    }
    auto processor = std::make_shared<LightingProcessor>();
    processor->surfaceScale = fields.surfaceScale;
    processor->lightSource = fields.lightSource;
    processor->lightingColor = fields.lightingColor;
    processor->kernelUnitLengthX = fields.kernelUnitLengthX;
    processor->kernelUnitLengthY = fields.kernelUnitLengthY;
    processor->edgeMode = LightingEdgeMode::duplicate;
    processor->usesObjectBoundingBoxPrimitiveUnits = svgUsesObjectBoundingBoxPrimitiveUnits(primitive);
    processor->imageWidth = width;
    processor->imageHeight = height;
    processor->objectBoundingBoxX = placement.objectBoundingBoxX;
    processor->objectBoundingBoxY = placement.objectBoundingBoxY;
    processor->surfaceOriginX = placement.surfaceOriginX;
    processor->surfaceOriginY = placement.surfaceOriginY;
    return processor;
}

} // namespace

std::shared_ptr<LightingProcessor> SvgDiffuseLightingPaintPass::createProcessor(
    double height, double width, const SvgLightingPlacement &placement) const
{
    return filter ? lightingProcessorFor(*filter, *filter, height, width, placement) : nullptr;
}

bool SvgDiffuseLightingPaintPass::usesObjectBoundingBoxPrimitiveUnits() const
{
    return filter && svgUsesObjectBoundingBoxPrimitiveUnits(*filter);
}

std::shared_ptr<LightingProcessor> SvgSpecularLightingPaintPass::createProcessor(
    double height, double width, const SvgLightingPlacement &placement) const
{
    return filter ? lightingProcessorFor(*filter, *filter, height, width, placement) : nullptr;
}

bool SvgSpecularLightingPaintPass::usesObjectBoundingBoxPrimitiveUnits() const
{
    return filter && svgUsesObjectBoundingBoxPrimitiveUnits(*filter);
}

SvgLightingImageFilter::SvgLightingImageFilter(std::shared_ptr<LightingProcessor> processor, bool specular,
                                               double constant, double exponent)
    : m_processor(std::move(processor)), m_specular(specular), m_constant(constant), m_exponent(exponent)
{
}

namespace {

// The light in the layer's pixels: positions through the transform, heights by its scale.
std::shared_ptr<const SvgLightSource> svgLightingLightInLayer(const SvgLightSource &light,
                                                              const QTransform &userToLayer, double scale)
{
    switch (light.kind()) {
    case SvgLightSource::Kind::point: {
        auto mapped = std::make_shared<SvgPointLightSource>(static_cast<const SvgPointLightSource &>(light));
        const QPointF at = userToLayer.map(QPointF(mapped->x, mapped->y));
        mapped->x = at.x();
        mapped->y = at.y();
        mapped->z *= scale;
        return mapped;
    }
    case SvgLightSource::Kind::spot: {
        auto mapped = std::make_shared<SvgSpotLightSource>(static_cast<const SvgSpotLightSource &>(light));
        const QPointF at = userToLayer.map(QPointF(mapped->x, mapped->y));
        const QPointF pointsAt = userToLayer.map(QPointF(mapped->pointsAtX, mapped->pointsAtY));
        mapped->x = at.x();
        mapped->y = at.y();
        mapped->z *= scale;
        mapped->pointsAtX = pointsAt.x();
        mapped->pointsAtY = pointsAt.y();
        mapped->pointsAtZ *= scale;
        return mapped;
    }
    case SvgLightSource::Kind::distant:
        break;
    }
    return std::make_shared<SvgDistantLightSource>(static_cast<const SvgDistantLightSource &>(light));
}

} // namespace

void SvgLightingImageFilter::apply(QImage &layer, const QTransform &userToLayer) const
{
    if (layer.isNull() || layer.format() != QImage::Format_ARGB32_Premultiplied || !m_processor
        || !m_processor->lightSource) {
        return;
    }
    const QSizeF layerSize = layer.size();
    // With kernelUnitLength the surface is lit on a grid of those units, its slope taken between
    // neighbouring units, and enlarged smoothly after; without, between neighbouring pixels. The
    // lit colours are the sRGB bytes the processor writes.
    svgApplyAtKernelUnitResolution(layer, userToLayer, m_processor->kernelUnitLengthX, m_processor->kernelUnitLengthY,
                                   false, [&](QImage &grid) {
        const QTransform userToGrid =
            userToLayer
            * QTransform::fromScale(grid.width() / layerSize.width(), grid.height() / layerSize.height());
        const double scale = std::sqrt(std::abs(userToGrid.determinant()));
        if (!std::isfinite(scale) || !(scale > 0)) {
            return;
        }
        LightingProcessor processor = *m_processor;
        processor.lightSource = svgLightingLightInLayer(*m_processor->lightSource, userToGrid, scale);
        processor.surfaceOriginX = 0;
        processor.surfaceOriginY = 0;
        processor.kernelUnitLengthX.reset();
        processor.kernelUnitLengthY.reset();
        const QByteArray pixels = svgLayerRgbaBytes(grid);
        svgWriteLayerRgbaBytes(grid, m_specular ? processor.processSpecular(pixels, grid.width(), grid.height(),
                                                                            m_constant, m_exponent)
                                                : processor.processDiffuse(pixels, grid.width(), grid.height(),
                                                                           m_constant));
    });
}

std::shared_ptr<const SvgImageFilter> svgLightingLayerFilter(const SvgFilterPaintPass &pass,
                                                             const QRectF &objectBoundingBox)
{
    // A light placed by the element's box is moved into user units by that box.
    const auto processorFor = [&objectBoundingBox](const auto &lightingPass) -> std::shared_ptr<LightingProcessor> {
        if (!lightingPass.usesObjectBoundingBoxPrimitiveUnits()) {
            return lightingPass.createProcessor(0, 0);
        }
        if (!(objectBoundingBox.width() > 0) || !(objectBoundingBox.height() > 0)) {
            return nullptr;
        }
        SvgLightingPlacement placement;
        placement.objectBoundingBoxX = objectBoundingBox.left();
        placement.objectBoundingBoxY = objectBoundingBox.top();
        std::shared_ptr<LightingProcessor> processor =
            lightingPass.createProcessor(objectBoundingBox.height(), objectBoundingBox.width(), placement);
        if (processor) {
            processor->lightSource = processor->effectiveLightSourceForImageSize();
            processor->usesObjectBoundingBoxPrimitiveUnits = false;
        }
        return processor;
    };
    std::shared_ptr<LightingProcessor> processor;
    bool specular = false;
    double constant = 1;
    double exponent = 1;
    if (const auto *diffuse = svgPassAs<SvgDiffuseLightingPaintPass>(pass); diffuse && diffuse->filter) {
        processor = processorFor(*diffuse);
        constant = diffuse->filter->diffuseConstant;
    } else if (const auto *lit = svgPassAs<SvgSpecularLightingPaintPass>(pass); lit && lit->filter) {
        processor = processorFor(*lit);
        specular = true;
        constant = lit->filter->specularConstant;
        exponent = lit->filter->specularExponent;
    }
    if (!processor) {
        return nullptr;
    }
    const auto lighting = std::make_shared<const SvgLightingImageFilter>(std::move(processor), specular, constant,
                                                                         exponent);
    return SvgFilters::composeImageFilter(lighting, pass.imageFilter);
}
