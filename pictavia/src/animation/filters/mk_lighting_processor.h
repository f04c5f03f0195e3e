#pragma once

#include "pictavia/src/animation/filters/mk_svg_filters.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <memory>
#include <optional>

// A small 3-vector of the lighting model.
struct LightingVector3
{
    double x = 0;
    double y = 0;
    double z = 0;

    LightingVector3 operator+(const LightingVector3 &other) const { return {x + other.x, y + other.y, z + other.z}; }
    LightingVector3 operator-(const LightingVector3 &other) const { return {x - other.x, y - other.y, z - other.z}; }
    LightingVector3 operator*(double factor) const { return {x * factor, y * factor, z * factor}; }
    LightingVector3 operator/(double divisor) const { return {x / divisor, y / divisor, z / divisor}; }
    double dot(const LightingVector3 &other) const { return x * other.x + y * other.y + z * other.z; }
    double length() const;
    // (0, 0, 1) for a vector shorter than 1e-6.
    LightingVector3 normalize() const;
    // "Vec3(x, y, z)".
    QString toString() const;

    // The default vector, and the eye's direction.
    static constexpr LightingVector3 unitZ() { return {0, 0, 1}; }
};

// The unit vector from a surface point toward the light, and the light's strength there.
struct LightDirection
{
    LightingVector3 direction = LightingVector3::unitZ();
    double intensity = 1;
};

class DistantLightCalculator
{
public:
    explicit DistantLightCalculator(const SvgDistantLightSource &light) : m_light(light) {}
    LightingVector3 direction() const;

private:
    SvgDistantLightSource m_light;
};

class PointLightCalculator
{
public:
    explicit PointLightCalculator(const SvgPointLightSource &light) : m_light(light) {}
    LightDirection directionAndIntensityAt(double x, double y, double z) const;

private:
    SvgPointLightSource m_light;
};

class SpotLightCalculator
{
public:
    // The width, in cosine, of the cone's soft edge.
    static constexpr double kConeEdge = 0.016;

    explicit SpotLightCalculator(const SvgSpotLightSource &light) : m_light(light) {}
    LightDirection directionAndIntensityAt(double x, double y, double z) const;

private:
    SvgSpotLightSource m_light;
};

// The light of any source at a surface point; (0, 0, 1) at full strength for an unknown kind.
LightDirection getDirectionAndIntensityAt(const SvgLightSource &light, double x, double y, double z);

// Surface normals from an alpha plane with the interior Sobel kernel everywhere; neighbours
// outside the plane are read through the edge mode.
class SurfaceNormalCalculator
{
public:
    SurfaceNormalCalculator(double surfaceScale, std::optional<double> kernelUnitLengthX,
                            std::optional<double> kernelUnitLengthY, LightingEdgeMode edgeMode);

    LightingVector3 computeNormalAt(const QByteArray &alphas, int x, int y, int width, int height) const;
    // From the nine alphas (0..255) in row order: TL, T, TR, L, C, R, BL, B, BR.
    LightingVector3 computeNormal(const std::array<double, 9> &neighbourhood) const;

private:
    double getAlphaAt(const QByteArray &alphas, int x, int y, int width, int height) const;

    double m_surfaceScale;
    double m_unitX;
    double m_unitY;
    LightingEdgeMode m_edgeMode;
};

// feDiffuseLighting and feSpecularLighting on the CPU: the surface is the buffer's alpha, the
// result an opaque (diffuse) or premultiplied (specular) RGBA buffer of the same size. Built per
// request, run once, off the interface thread.
class LightingProcessor
{
public:
    double surfaceScale = 1;
    // Never null.
    std::shared_ptr<const SvgLightSource> lightSource;
    QColor lightingColor = Qt::white;
    std::optional<double> kernelUnitLengthX;
    std::optional<double> kernelUnitLengthY;
    LightingEdgeMode edgeMode = LightingEdgeMode::duplicate;
    bool usesObjectBoundingBoxPrimitiveUnits = false;
    // The element's bounding box, which scales objectBoundingBox light positions.
    double imageWidth = 0;
    double imageHeight = 0;
    std::optional<double> objectBoundingBoxX;
    std::optional<double> objectBoundingBoxY;
    // The user-space position of the buffer's top-left pixel.
    double surfaceOriginX = 0;
    double surfaceOriginY = 0;

    QByteArray processDiffuse(const QByteArray &pixels, int width, int height, double diffuseConstant) const;
    QByteArray processSpecular(const QByteArray &pixels, int width, int height, double specularConstant,
                               double specularExponent) const;

    // The light in buffer coordinates: objectBoundingBox positions scaled onto the box.
    std::shared_ptr<const SvgLightSource> effectiveLightSourceForImageSize() const;

private:
    static QByteArray extractAlpha(const QByteArray &pixels, int width, int height);
    // Runs `shade` (normal, light) → h in 0..1 for every pixel and writes the colour; the alpha is
    // 255 or the largest channel.
    template <typename Shade>
    QByteArray process(const QByteArray &pixels, int width, int height, bool alphaFromColor, Shade shade) const;
};

// The lighting primitive's filter element asks for objectBoundingBox primitive units.
bool svgUsesObjectBoundingBoxPrimitiveUnits(const SvgFilter &primitive);
