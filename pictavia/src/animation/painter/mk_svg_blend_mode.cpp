/*
 * Draws an image layer onto a painter with an SVG blend mode, and maps modes to their keywords and
 * Qt composition modes. Modes that Qt has go to QPainter, except that multiply between
 * premultiplied images runs in a row kernel here. The four modes without a Qt counterpart are
 * mixed with the backdrop pixel by pixel into the source, which is then drawn source-over. That
 * two-step scheme lets the painter's clip and opacity still apply, at the price of overwriting the
 * layer's pixels. Vector code handles the front of a row and reports how far it got, and slower
 * loops finish the rest.
 */
#include "pictavia/src/animation/painter/mk_svg_blend_mode.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define MK_SVG_HAVE_AVX2_PATH 1
#endif

namespace {

// A colour without premultiplication, nominally 0..1 per channel. Between the shift in setLum and
// the end of clipColor the channels may lie outside that range.
struct Rgb
{
    float r;
    float g;
    float b;
};

// The weights add up to 1, so a grey's luminance is its own value, and adding the same amount to
// all three channels moves the luminance by exactly that amount. setLum depends on this.
float lum(const Rgb &c)
{
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

// Pulls out-of-range channels towards the luminance by one common factor, which keeps the
// luminance and the hue. Clamping each channel by itself would change both.
Rgb clipColor(Rgb c)
{
    const float l = lum(c);
    // Both extremes are taken before any change. A colour whose channels spread over at most 1
    // cannot be below 0 and above 1 at once, so only one of the two corrections runs for it.
    const float n = std::min({c.r, c.g, c.b});
    const float x = std::max({c.r, c.g, c.b});
    // The second test avoids dividing by a difference close to zero, as for a grey whose channels
    // all equal the luminance.
    if (n < 0 && l - n > 1e-6f) {
        const float k = l / (l - n);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    if (x > 1 && x - l > 1e-6f) {
        const float k = (1 - l) / (x - l);
        c = {l + (c.r - l) * k, l + (c.g - l) * k, l + (c.b - l) * k};
    }
    return c;
}

// Shifts all channels to reach luminance l, then clips. Pure red {1, 0, 0} with l = 0.5 has
// luminance 0.3, so d is 0.2 and the sum {1.2, 0.2, 0.2}. Clipping scales by 0.5 / 0.7 and gives
// about {1, 0.286, 0.286}, whose luminance is still 0.5.
Rgb setLum(const Rgb &c, float l)
{
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}

float sat(const Rgb &c)
{
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
}

// Stretches the channels so that the smallest is 0 and the largest is s, keeping their order.
// {0.2, 0.6, 1.0} with s = 0.4 becomes {0, 0.2, 0.4}. A grey has no hue to stretch and becomes
// black whatever s is; setLum afterwards restores the brightness.
Rgb setSat(Rgb c, float s)
{
    // Sorting pointers instead of values lets the writes below land in the right channels of c.
    float *channels[3] = {&c.r, &c.g, &c.b};
    std::sort(std::begin(channels), std::end(channels),
              [](const float *left, const float *right) { return *left < *right; });
    float &low = *channels[0];
    float &mid = *channels[1];
    float &high = *channels[2];
    if (high > low) {
        // The middle channel needs the old low and high, so it must be computed before either is
        // overwritten.
        mid = (mid - low) * s / (high - low);
        high = s;
    } else {
        mid = 0;
        high = 0;
    }
    low = 0;
    return c;
}

// The W3C compositing formulas of the four modes that mix whole colours.
Rgb blend(SvgBlendMode mode, const Rgb &backdrop, const Rgb &source)
{
    switch (mode) {
    case SvgBlendMode::hue:
        // Saturation is set before luminance because setSat changes the luminance, so the order
        // cannot be swapped.
        return setLum(setSat(source, sat(backdrop)), lum(backdrop));
    case SvgBlendMode::saturation:
        return setLum(setSat(backdrop, sat(source)), lum(backdrop));
    case SvgBlendMode::color:
        return setLum(source, lum(backdrop));
    case SvgBlendMode::luminosity:
    default:
        // The reverse of the color mode: the backdrop keeps its hue and saturation and takes the
        // source's brightness.
        return setLum(backdrop, lum(source));
    }
}

// Multiplying a premultiplied 8-bit channel by the entry for its alpha gives the plain colour in
// 0..1 in one step: 64 at alpha 128 gives 0.5. Entry 0 stays 0, so a transparent pixel causes no
// division by zero.
const std::array<float, 256> &reciprocals()
{
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int alpha = 1; alpha < 256; ++alpha) {
            values[size_t(alpha)] = 1.0f / float(alpha);
        }
        return values;
    }();
    return table;
}

// Turns a plain 0..1 channel back into a premultiplied one, rounded to nearest. The upper limit is
// alpha, not 255, since a premultiplied channel must not exceed its alpha: 1.0 at alpha 200 gives
// 200.5 and is held at 200.
uint channelOf(float value, uint alpha)
{
    const float scaled = value * float(alpha) + 0.5f;
    return uint(std::clamp(scaled, 0.0f, float(alpha)));
}

// x / 255 rounded, for x up to 65280 in each 16-bit lane.
#if defined(__SSE2__)
inline __m128i divide255(__m128i x)
{
    // Adding the high byte back approximates division by 255 with shifts alone. For 200 · 100 =
    // 20000: 20128 + 78 = 20206, and the shift gives 78, as 78.4 rounds. The largest product, 255
    // · 255, reaches 65407 on the way and still fits an unsigned lane.
    const __m128i rounded = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(rounded, _mm_srli_epi16(rounded, 8)), 8);
}

// Each pixel's alpha in all four of its 16-bit lanes.
inline __m128i alphaLanes(__m128i pixels16)
{
    // A QRgb is 0xAARRGGBB, so on little-endian x86 its alpha is the last of the four widened
    // lanes; 0xFF selects lane 3 four times.
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}
#endif

// Uses the same rounding as the vector versions, so the pixels left at the end of a row match
// their neighbours.
inline uint divide255(uint x)
{
    const uint rounded = x + 128;
    return (rounded + (rounded >> 8)) >> 8;
}

// Multiply as a source to draw source-over: s − s·(da − d) / 255 in every channel, which leaves
// the alpha as it is (d = da there). Premultiplied, so d ≤ da and the product fits 16 bits. With
// `direct` the source-over is done here too and the result written into the backdrop.
#if defined(MK_SVG_HAVE_AVX2_PATH)
// The same as the SSE2 loop below, eight pixels at a time on processors that have AVX2; every
// step works within 128-bit lanes, so unpacking and packing keep the pixels in order.
__attribute__((target("avx2"))) inline __m256i divide255Avx2(__m256i value)
{
    const __m256i rounded = _mm256_add_epi16(value, _mm256_set1_epi16(128));
    return _mm256_srli_epi16(_mm256_add_epi16(rounded, _mm256_srli_epi16(rounded, 8)), 8);
}

__attribute__((target("avx2"))) inline __m256i alphaLanesAvx2(__m256i pixels16)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}

template <bool direct>
__attribute__((target("avx2"))) inline __m256i multiplyHalfAvx2(__m256i s16, __m256i d16)
{
    // With s = 100, d = 128 and an opaque backdrop, 100 · 127 / 255 rounds to 50, leaving 50,
    // which is 100 · 128 / 255.
    __m256i prepared = _mm256_sub_epi16(
        s16, divide255Avx2(_mm256_mullo_epi16(s16, _mm256_sub_epi16(alphaLanesAvx2(d16), d16))));
    if constexpr (direct) {
        // The source-over term, d · (255 − sa) / 255. The alpha lane takes the same path and
        // becomes the combined alpha.
        prepared = _mm256_add_epi16(prepared, divide255Avx2(_mm256_mullo_epi16(
                                                  d16, _mm256_sub_epi16(_mm256_set1_epi16(255), alphaLanesAvx2(s16)))));
    }
    return prepared;
}

// Handles whole groups of eight and returns the number of pixels done, so the caller must finish
// up to seven more.
template <bool direct>
__attribute__((target("avx2"))) int multiplyRowAvx2(QRgb *source, QRgb *backdrop, int count)
{
    // Interleaving with zero widens each byte to an unsigned 16-bit lane, which leaves room for
    // the products.
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(backdrop + x));
        const __m256i low = multiplyHalfAvx2<direct>(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
        const __m256i high = multiplyHalfAvx2<direct>(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(direct ? backdrop + x : source + x),
                            _mm256_packus_epi16(low, high));
    }
    return x;
}

// The AVX2 functions are compiled through a target attribute even when the build's baseline lacks
// AVX2, so the processor has to be asked before any of them is called. The answer is cached.
bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}
#endif

template <bool direct>
void multiplyRow(QRgb *source, QRgb *backdrop, int count)
{
    // The three loops share this position. With AVX2 a row of 15 pixels is done as 8, then 4, then
    // 3 single ones.
    int x = 0;
#if defined(MK_SVG_HAVE_AVX2_PATH)
    if (hasAvx2()) {
        x = multiplyRowAvx2<direct>(source, backdrop, count);
    }
#endif
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const auto blendHalf = [&](__m128i s16, __m128i d16) {
        __m128i prepared = _mm_sub_epi16(s16, divide255(_mm_mullo_epi16(s16, _mm_sub_epi16(alphaLanes(d16), d16))));
        if constexpr (direct) {
            prepared = _mm_add_epi16(prepared, divide255(_mm_mullo_epi16(d16, _mm_sub_epi16(full, alphaLanes(s16)))));
        }
        return prepared;
    };
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(backdrop + x));
        const __m128i low = blendHalf(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = blendHalf(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(direct ? backdrop + x : source + x), _mm_packus_epi16(low, high));
    }
#endif
    for (; x < count; ++x) {
        const QRgb s = source[x];
        const QRgb d = backdrop[x];
        const uint da = qAlpha(d);
        const uint sa = qAlpha(s);
        const auto channel = [&](uint sc, uint dc) {
            // Unsigned arithmetic, so this relies on dc ≤ da, which premultiplied pixels
            // guarantee. The quotient is then at most sc and the subtraction cannot wrap.
            uint value = sc - divide255(sc * (da - dc));
            if constexpr (direct) {
                value += divide255(dc * (255 - sa));
            }
            // Matches the saturation of the vector packing should two rounded terms add up past
            // 255.
            return std::min(value, 255u);
        };
        // Alpha goes through the same lambda as a colour. With sa = 128 and da = 255 it stays 128
        // when preparing and becomes 128 + 127 = 255 when direct.
        const QRgb result = qRgba(int(channel(qRed(s), qRed(d))), int(channel(qGreen(s), qGreen(d))),
                                  int(channel(qBlue(s), qBlue(d))), int(channel(sa, da)));
        (direct ? backdrop : source)[x] = result;
    }
}

#if defined(MK_SVG_HAVE_AVX2_PATH)
// The helpers carry the same target as the loop that calls them, which is what allows them to be
// inlined into it.
#define MK_SVG_AVX2_FMA __attribute__((target("avx2,fma")))

// Shifts of 16, 8 and 0 pick red, green and blue. The result is a float still in 0..255.
MK_SVG_AVX2_FMA inline __m256 channelAvx2(__m256i pixels, int shift)
{
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(pixels, shift), _mm256_set1_epi32(0xff)));
}

MK_SVG_AVX2_FMA inline __m256 lumAvx2(__m256 r, __m256 g, __m256 b)
{
    return _mm256_fmadd_ps(_mm256_set1_ps(0.3f), r,
                           _mm256_fmadd_ps(_mm256_set1_ps(0.59f), g, _mm256_mul_ps(_mm256_set1_ps(0.11f), b)));
}

// 1 / x from the fast estimate, 0 where x is 0, where a division would stall the loop. Its 12
// bits are plenty: every quotient ends up scaled into 0..255, where they leave under a tenth of
// a unit.
MK_SVG_AVX2_FMA inline __m256 reciprocalAvx2(__m256 x)
{
    // The estimate for 0 is infinity; the comparison mask clears those lanes to 0.
    return _mm256_and_ps(_mm256_rcp_ps(x), _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ));
}

// The channel moved towards the luminance by the factor where the mask is set.
MK_SVG_AVX2_FMA inline __m256 towardsAvx2(__m256 channel, __m256 l, __m256 factor, __m256 mask)
{
    return _mm256_blendv_ps(channel, _mm256_fmadd_ps(_mm256_sub_ps(channel, l), factor, l), mask);
}

// The premultiplied result channel, (1 − da) · S + da · sa · C with S the premultiplied source
// channel and C the blended colour, rounded into 0..sa. `sourceShare` holds 1 − da, `blendShare`
// da · sa.
MK_SVG_AVX2_FMA inline __m256i mixedChannelAvx2(__m256 sourceChannel, __m256 blended, __m256 sourceShare,
                                                __m256 blendShare, __m256 alpha255)
{
    // The source channel is in 0..255 and the blended one in 0..1, so blendShare carries the 255
    // scale. With S = 100, sa = 200, da = 0.5 and C = 0.25 this is 50 + 25 + 0.5, cut to 75.
    const __m256 value = _mm256_fmadd_ps(blendShare, blended,
                                         _mm256_fmadd_ps(sourceShare, sourceChannel, _mm256_set1_ps(0.5f)));
    return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(value, _mm256_setzero_ps()), alpha255));
}

// Luminosity for eight pixels at a time: SetLum(Cb, Lum(Cs)) with ClipColor, by masks instead
// of branches, as the scalar kernel computes it. The source is used premultiplied where it can
// be: its luminance is the premultiplied one over its alpha, and its share of the result needs
// no division at all. Gives how many pixels it did.
MK_SVG_AVX2_FMA int luminosityRowAvx2(QRgb *source, const QRgb *backdrop, int count)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 tiny = _mm256_set1_ps(1e-6f);
    const __m256 scale = _mm256_set1_ps(1.0f / 255.0f);
    const __m256i alphaMask = _mm256_set1_epi32(int(0xff000000));
    int x = 0;
    for (; x + 8 <= count; x += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source + x));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(backdrop + x));
        const __m256 alpha255 = _mm256_cvtepi32_ps(_mm256_srli_epi32(s, 24));
        const __m256 backdropAlpha255 = _mm256_cvtepi32_ps(_mm256_srli_epi32(d, 24));
        const __m256 sr = channelAvx2(s, 16);
        const __m256 sg = channelAvx2(s, 8);
        const __m256 sb = channelAvx2(s, 0);
        // No lane is skipped for zero alpha. A transparent backdrop gives a blend share of 0 and a
        // source share of 1, which keeps the source, and a transparent source is clamped to 0 at
        // the end.
        const __m256 dInverse = reciprocalAvx2(backdropAlpha255);
        const __m256 br = _mm256_mul_ps(channelAvx2(d, 16), dInverse);
        const __m256 bg = _mm256_mul_ps(channelAvx2(d, 8), dInverse);
        const __m256 bb = _mm256_mul_ps(channelAvx2(d, 0), dInverse);
        const __m256 l = _mm256_mul_ps(lumAvx2(sr, sg, sb), reciprocalAvx2(alpha255));
        const __m256 shift = _mm256_sub_ps(l, lumAvx2(br, bg, bb));
        // After the shift the colour's luminance is l by construction, so the clipping below uses
        // l without computing it again.
        __m256 cr = _mm256_add_ps(br, shift);
        __m256 cg = _mm256_add_ps(bg, shift);
        __m256 cb = _mm256_add_ps(bb, shift);
        // Most colours need no clipping back into range: the masks tell, eight at a time.
        const __m256 low = _mm256_min_ps(cr, _mm256_min_ps(cg, cb));
        const __m256 belowMask = _mm256_and_ps(_mm256_cmp_ps(low, zero, _CMP_LT_OQ),
                                               _mm256_cmp_ps(_mm256_sub_ps(l, low), tiny, _CMP_GT_OQ));
        if (_mm256_movemask_ps(belowMask) != 0) {
            // Raising the divisor to tiny keeps the lanes outside the mask finite; their factors
            // are then ignored by the blend.
            const __m256 belowFactor = _mm256_mul_ps(l, reciprocalAvx2(_mm256_max_ps(_mm256_sub_ps(l, low), tiny)));
            cr = towardsAvx2(cr, l, belowFactor, belowMask);
            cg = towardsAvx2(cg, l, belowFactor, belowMask);
            cb = towardsAvx2(cb, l, belowFactor, belowMask);
        }
        const __m256 top = _mm256_max_ps(cr, _mm256_max_ps(cg, cb));
        const __m256 aboveMask = _mm256_and_ps(_mm256_cmp_ps(top, one, _CMP_GT_OQ),
                                               _mm256_cmp_ps(_mm256_sub_ps(top, l), tiny, _CMP_GT_OQ));
        if (_mm256_movemask_ps(aboveMask) != 0) {
            const __m256 aboveFactor =
                _mm256_mul_ps(_mm256_sub_ps(one, l), reciprocalAvx2(_mm256_max_ps(_mm256_sub_ps(top, l), tiny)));
            cr = towardsAvx2(cr, l, aboveFactor, aboveMask);
            cg = towardsAvx2(cg, l, aboveFactor, aboveMask);
            cb = towardsAvx2(cb, l, aboveFactor, aboveMask);
        }
        // Where the backdrop is, the blend; where it is not, the source.
        const __m256 da = _mm256_mul_ps(backdropAlpha255, scale);
        const __m256 sourceShare = _mm256_sub_ps(one, da);
        const __m256 blendShare = _mm256_mul_ps(da, alpha255);
        // The source's alpha bits are kept as they are. Each channel is at most that alpha, so the
        // shifted values cannot spill into one another.
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(s, alphaMask),
                            _mm256_slli_epi32(mixedChannelAvx2(sr, cr, sourceShare, blendShare, alpha255), 16)),
            _mm256_or_si256(_mm256_slli_epi32(mixedChannelAvx2(sg, cg, sourceShare, blendShare, alpha255), 8),
                            mixedChannelAvx2(sb, cb, sourceShare, blendShare, alpha255)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(source + x), pixels);
    }
    return x;
}

// FMA is a separate processor feature from AVX2, so both are checked.
bool hasAvx2Fma()
{
    static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return available;
}
#endif

} // namespace

QString toString(SvgBlendMode mode)
{
    switch (mode) {
    case SvgBlendMode::sourceOver: return QStringLiteral("source-over");
    case SvgBlendMode::destinationIn: return QStringLiteral("destination-in");
    case SvgBlendMode::multiply: return QStringLiteral("multiply");
    case SvgBlendMode::screen: return QStringLiteral("screen");
    case SvgBlendMode::overlay: return QStringLiteral("overlay");
    case SvgBlendMode::darken: return QStringLiteral("darken");
    case SvgBlendMode::lighten: return QStringLiteral("lighten");
    case SvgBlendMode::colorDodge: return QStringLiteral("color-dodge");
    case SvgBlendMode::colorBurn: return QStringLiteral("color-burn");
    case SvgBlendMode::hardLight: return QStringLiteral("hard-light");
    case SvgBlendMode::softLight: return QStringLiteral("soft-light");
    case SvgBlendMode::difference: return QStringLiteral("difference");
    case SvgBlendMode::exclusion: return QStringLiteral("exclusion");
    case SvgBlendMode::hue: return QStringLiteral("hue");
    case SvgBlendMode::saturation: return QStringLiteral("saturation");
    case SvgBlendMode::color: return QStringLiteral("color");
    case SvgBlendMode::luminosity: return QStringLiteral("luminosity");
    // The keyword differs from the enumerator's name here, so the text cannot be derived from it.
    case SvgBlendMode::plus: return QStringLiteral("plus-lighter");
    case SvgBlendMode::sourceIn: return QStringLiteral("source-in");
    case SvgBlendMode::sourceOut: return QStringLiteral("source-out");
    case SvgBlendMode::sourceAtop: return QStringLiteral("source-atop");
    case SvgBlendMode::xorMode: return QStringLiteral("xor");
    case SvgBlendMode::destinationOut: return QStringLiteral("destination-out");
    }
    // Reached only by a value outside the cases above.
    return QString();
}

// An empty result means that Qt has no such mode, and svgIsNonSeparableBlendMode relies on exactly
// that. A mode added without a mapping would therefore be sent to the pixel kernel, where blend's
// default treats it as luminosity.
std::optional<QPainter::CompositionMode> svgQtCompositionMode(SvgBlendMode mode)
{
    switch (mode) {
    case SvgBlendMode::sourceOver: return QPainter::CompositionMode_SourceOver;
    case SvgBlendMode::destinationIn: return QPainter::CompositionMode_DestinationIn;
    case SvgBlendMode::multiply: return QPainter::CompositionMode_Multiply;
    case SvgBlendMode::screen: return QPainter::CompositionMode_Screen;
    case SvgBlendMode::overlay: return QPainter::CompositionMode_Overlay;
    case SvgBlendMode::darken: return QPainter::CompositionMode_Darken;
    case SvgBlendMode::lighten: return QPainter::CompositionMode_Lighten;
    case SvgBlendMode::colorDodge: return QPainter::CompositionMode_ColorDodge;
    case SvgBlendMode::colorBurn: return QPainter::CompositionMode_ColorBurn;
    case SvgBlendMode::hardLight: return QPainter::CompositionMode_HardLight;
    case SvgBlendMode::softLight: return QPainter::CompositionMode_SoftLight;
    case SvgBlendMode::difference: return QPainter::CompositionMode_Difference;
    case SvgBlendMode::exclusion: return QPainter::CompositionMode_Exclusion;
    case SvgBlendMode::plus: return QPainter::CompositionMode_Plus;
    case SvgBlendMode::sourceIn: return QPainter::CompositionMode_SourceIn;
    case SvgBlendMode::sourceOut: return QPainter::CompositionMode_SourceOut;
    case SvgBlendMode::sourceAtop: return QPainter::CompositionMode_SourceAtop;
    case SvgBlendMode::xorMode: return QPainter::CompositionMode_Xor;
    case SvgBlendMode::destinationOut: return QPainter::CompositionMode_DestinationOut;
    case SvgBlendMode::hue:
    case SvgBlendMode::saturation:
    case SvgBlendMode::color:
    case SvgBlendMode::luminosity:
        return std::nullopt;
    }
    return std::nullopt;
}

bool svgIsNonSeparableBlendMode(SvgBlendMode mode)
{
    return !svgQtCompositionMode(mode).has_value();
}

// Rewrites the source so that drawing it source-over at origin gives the blended result. The
// origin is the source's top-left corner in backdrop pixels and may be negative. Source pixels
// outside the backdrop keep their colour, and the backdrop is only read.
void svgPrepareNonSeparableSource(QImage &source, const QImage &backdrop, QPoint origin,
                                  SvgBlendMode mode)
{
    if (!svgIsNonSeparableBlendMode(mode) || source.isNull()) {
        return;
    }
    if (source.format() != QImage::Format_ARGB32_Premultiplied) {
        // This replaces the caller's image, so its format may have changed even when nothing
        // overlaps.
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The backdrop is usually the image a painter is drawing into: read it in place.
    QImage converted;
    if (backdrop.format() != QImage::Format_ARGB32_Premultiplied) {
        converted = backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    const QImage &under = converted.isNull() ? backdrop : converted;
    // In backdrop coordinates. A 50×20 source at (−10, 5) over a 100×100 backdrop covers columns
    // 0..39 and rows 5..24, and backdrop column x reads source column x + 10.
    const QRect overlap = QRect(origin, source.size()).intersected(under.rect());
    if (overlap.isEmpty()) {
        return;
    }
    const std::array<float, 256> &inverse = reciprocals();
    for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
        auto *sourceLine = reinterpret_cast<QRgb *>(source.scanLine(y - origin.y()));
        const auto *backdropLine = reinterpret_cast<const QRgb *>(under.constScanLine(y));
        int x = overlap.left();
#if defined(MK_SVG_HAVE_AVX2_PATH)
        if (mode == SvgBlendMode::luminosity && hasAvx2Fma()) {
            // Advances x past the whole groups of eight; the loop below completes the row, or does
            // all of it for the other modes.
            x += luminosityRowAvx2(sourceLine + (x - origin.x()), backdropLine + x, overlap.width());
        }
#endif
        for (; x <= overlap.right(); ++x) {
            QRgb &s = sourceLine[x - origin.x()];
            const QRgb b = backdropLine[x];
            const uint sa = qAlpha(s);
            const uint ba = qAlpha(b);
            // Without source alpha there is nothing to colour, and over a transparent backdrop the
            // source already is the result.
            if (sa == 0 || ba == 0) {
                continue;
            }
            const float si = inverse[sa];
            const float bi = inverse[ba];
            const Rgb cs{float(qRed(s)) * si, float(qGreen(s)) * si, float(qBlue(s)) * si};
            const Rgb cb{float(qRed(b)) * bi, float(qGreen(b)) * bi, float(qBlue(b)) * bi};
            const Rgb mixed = blend(mode, cb, cs);
            // Drawn source-over, this colour gives the formula's result: the blend where the
            // backdrop is, the source itself where it is not.
            const float weight = float(ba) / 255.0f;
            const float keep = 1 - weight;
            // With a half-opaque backdrop, cs.r = 0.8, mixed.r = 0.4 and sa = 200, the colour is
            // 0.6 and the stored channel 120. The alpha must stay sa, because the source-over that
            // follows uses it to weigh the backdrop.
            s = qRgba(int(channelOf(keep * cs.r + weight * mixed.r, sa)),
                      int(channelOf(keep * cs.g + weight * mixed.g, sa)),
                      int(channelOf(keep * cs.b + weight * mixed.b, sa)), int(sa));
        }
    }
}

// Draws the image at origin, given in device pixels whatever the painter's transform. No mode
// means source-over. The image serves as working memory: multiply and the non-separable modes may
// overwrite its pixels, so it must not be reused as the original layer. The painter has to be
// active, since its device is inspected.
void svgCompositeImage(QPainter &below, QImage &image, QPoint origin, double alpha,
                       std::optional<SvgBlendMode> mode)
{
    // A transparent source leaves every mode's destination as it is.
    if (!(alpha > 0) || image.isNull()) {
        // Written as a negated comparison, the test also turns away a NaN alpha.
        return;
    }
    // Only an image device gives access to its pixels; for other devices the pointer stays null
    // and QPainter does the multiply.
    QImage *backdrop = below.device()->devType() == QInternal::Image ? static_cast<QImage *>(below.device()) : nullptr;
    const bool premultiplied = backdrop && backdrop->format() == QImage::Format_ARGB32_Premultiplied
                               && image.format() == QImage::Format_ARGB32_Premultiplied;
    if (mode == SvgBlendMode::multiply && premultiplied) {
        // QPainter's multiply works a pixel at a time; this one four at a time, and without a clip
        // or opacity it writes the result straight into the backdrop.
        const QRect overlap = QRect(origin, image.size()).intersected(backdrop->rect());
        // Writing directly bypasses the painter, so it is allowed only when neither a clip nor an
        // opacity would alter the result.
        const bool direct = !below.hasClipping() && alpha >= 1;
        for (int y = overlap.top(); y <= overlap.bottom(); ++y) {
            QRgb *sourceRow = reinterpret_cast<QRgb *>(image.scanLine(y - origin.y())) + (overlap.left() - origin.x());
            // Written in place as the painter's engine writes, without a detach.
            QRgb *backdropRow = reinterpret_cast<QRgb *>(const_cast<uchar *>(backdrop->constScanLine(y))) + overlap.left();
            direct ? multiplyRow<true>(sourceRow, backdropRow, overlap.width())
                   : multiplyRow<false>(sourceRow, backdropRow, overlap.width());
        }
        if (direct) {
            return;
        }
        // The rows now hold multiply already worked in, so what remains is a plain source-over
        // through the clip and opacity.
        mode = SvgBlendMode::sourceOver;
    }
    below.save();
    // Makes origin count in device pixels, the same coordinates the kernels used to line up the
    // two images. The restore below brings the caller's transform, mode and opacity back.
    below.resetTransform();
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    if (mode && svgIsNonSeparableBlendMode(*mode)) {
        // The kernel writes the blended colour into the source, which then goes on source-over
        // through the clip like any other layer.
        if (below.device()->devType() == QInternal::Image) {
            svgPrepareNonSeparableSource(image, *static_cast<QImage *>(below.device()), origin, *mode);
        }
    } else if (mode) {
        // The optional has a value here, because the branch above took every mode for which it is
        // empty.
        composition = *svgQtCompositionMode(*mode);
    }
    below.setCompositionMode(composition);
    below.setOpacity(std::min(alpha, 1.0));
    below.drawImage(origin, image);
    below.restore();
}
