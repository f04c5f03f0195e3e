/*
 * Decides whether a text run needs HarfBuzz and, if so, turns it into one outline and an advance
 * width. svgShapingFont makes the choice and hands back a raw font at the wanted pixel size;
 * svgShapeRun takes that font, shapes the text in font units and scales to pixels as a ShapingPen
 * moves along the baseline. HarfBuzz reads tables from the QRawFont through shapingReferenceTable
 * and returns contours through the callbacks of shapingDrawFuncs. The axis cache and the callback
 * set outlive a call; the face, font and buffer of a run do not.
 */
#include "pictavia/src/animation/painter/text/mk_svg_paragraph_shaping.h"

#include <hb-ot.h>
#include <hb.h>

#include <QByteArray>
#include <QHash>

#include <algorithm>
#include <memory>

namespace {

// A tag keeps its first letter in the top byte, so 0x77676874 becomes "wght".
QByteArray shapingTagName(hb_tag_t tag)
{
    const char name[] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), '\0'};
    return QByteArray(name, 4);
}

// HarfBuzz reads the font's tables through Qt, which has already found and opened the file;
// each table is copied once and freed with its blob.
hb_blob_t *shapingReferenceTable(hb_face_t *, hb_tag_t tag, void *userData)
{
    // Tag 0 asks for the whole font file, while a QRawFont is read here one named table at a time.
    if (tag == 0) {
        return nullptr;
    }
    const auto *font = static_cast<const QRawFont *>(userData);
    auto bytes = std::make_unique<QByteArray>(font->fontTable(shapingTagName(tag).constData()));
    if (bytes->isEmpty()) {
        return nullptr;
    }
    const char *data = bytes->constData();
    const auto length = static_cast<unsigned int>(bytes->size());
    // The pointer and length are read before release() gives the copy up, since arguments have no
    // fixed order of evaluation. From here the blob owns the copy.
    return hb_blob_create(data, length, HB_MEMORY_MODE_READONLY, bytes.release(),
                          [](void *owned) { delete static_cast<QByteArray *>(owned); });
}

// What the draw callbacks work on: the path to append to, the pixels per font unit and the glyph's
// origin along the baseline in pixels. With scale 0.016 and x 8, the font point (100, 700) lands
// at (9.6, -11.2).
struct ShapingPen
{
    QPainterPath *path = nullptr;
    double scale = 1;
    double x = 0;

    // Font units are y-up; the paragraph is y-down with its baseline at 0.
    QPointF at(float fontX, float fontY) const { return {x + fontX * scale, -fontY * scale}; }
};

ShapingPen &shapingPen(void *data)
{
    return *static_cast<ShapingPen *>(data);
}

hb_draw_funcs_t *shapingDrawFuncs()
{
    // Built on first use, then frozen and shared by later runs. HarfBuzz takes plain function
    // pointers, so the callbacks capture nothing and get the pen as their draw data.
    static hb_draw_funcs_t *const funcs = [] {
        hb_draw_funcs_t *made = hb_draw_funcs_create();
        hb_draw_funcs_set_move_to_func(
            made,
            [](hb_draw_funcs_t *, void *data, hb_draw_state_t *, float x, float y, void *) {
                ShapingPen &pen = shapingPen(data);
                pen.path->moveTo(pen.at(x, y));
            },
            nullptr, nullptr);
        hb_draw_funcs_set_line_to_func(
            made,
            [](hb_draw_funcs_t *, void *data, hb_draw_state_t *, float x, float y, void *) {
                ShapingPen &pen = shapingPen(data);
                pen.path->lineTo(pen.at(x, y));
            },
            nullptr, nullptr);
        hb_draw_funcs_set_quadratic_to_func(
            made,
            [](hb_draw_funcs_t *, void *data, hb_draw_state_t *, float cx, float cy, float x,
               float y, void *) {
                ShapingPen &pen = shapingPen(data);
                pen.path->quadTo(pen.at(cx, cy), pen.at(x, y));
            },
            nullptr, nullptr);
        hb_draw_funcs_set_cubic_to_func(
            made,
            [](hb_draw_funcs_t *, void *data, hb_draw_state_t *, float c1x, float c1y, float c2x,
               float c2y, float x, float y, void *) {
                ShapingPen &pen = shapingPen(data);
                pen.path->cubicTo(pen.at(c1x, c1y), pen.at(c2x, c2y), pen.at(x, y));
            },
            nullptr, nullptr);
        hb_draw_funcs_set_close_path_func(
            made,
            [](hb_draw_funcs_t *, void *data, hb_draw_state_t *, void *) {
                shapingPen(data).path->closeSubpath();
            },
            nullptr, nullptr);
        hb_draw_funcs_make_immutable(made);
        return made;
    }();
    return funcs;
}

void shapingDrawGlyph(hb_font_t *font, hb_codepoint_t glyph, ShapingPen &pen)
{
#if HB_VERSION_ATLEAST(7, 0, 0)
    hb_font_draw_glyph(font, glyph, shapingDrawFuncs(), &pen);
#else
    hb_font_get_glyph_shape(font, glyph, shapingDrawFuncs(), &pen);
#endif
}

hb_tag_t shapingTag(const QString &tag)
{
    // HarfBuzz pads a short tag with spaces and reads at most four letters.
    const QByteArray latin = tag.toLatin1();
    return hb_tag_from_string(latin.constData(), int(latin.size()));
}

// The tags of the font's variation axes, from its fvar table.
QList<QByteArray> shapingAxes(const QRawFont &font)
{
    QList<QByteArray> tags;
    const QByteArray fvar = font.isValid() ? font.fontTable("fvar") : QByteArray();
    // Covers an invalid font and one without the table too, as both come here empty. The header
    // reads below, up to byte 11, rely on this check.
    if (fvar.size() < 16) {
        return tags;
    }
    // Font tables are big-endian. The quint8 casts stop bytes above 127 from turning negative:
    // 0x01 0x90 gives 400.
    const auto uint16At = [&fvar](qsizetype at) {
        return quint16(quint8(fvar.at(at))) << 8 | quint8(fvar.at(at + 1));
    };
    const qsizetype axesOffset = uint16At(4);
    const qsizetype axisCount = uint16At(8);
    const qsizetype axisSize = uint16At(10);
    for (qsizetype index = 0; index < axisCount; ++index) {
        const qsizetype at = axesOffset + index * axisSize;
        // A table cut short ends the list but keeps the tags already read. With offset 16 and size
        // 20, the second tag is at byte 36.
        if (axisSize < 4 || at + 4 > fvar.size()) {
            break;
        }
        tags.append(fvar.mid(at, 4));
    }
    return tags;
}

} // namespace

bool svgFontHasVariationAxis(const QRawFont &font, const QString &tag)
{
    // Reads the table on every call, without the cache of svgShapingFont, and matches the tag's
    // case exactly.
    return shapingAxes(font).contains(tag.toLatin1());
}

std::optional<QRawFont> svgShapingFont(const QFont &font, double pixelSize,
                                       const SvgFontFeatures &features,
                                       const QList<SvgFontVariation> &variations)
{
    // Any feature is reason enough for HarfBuzz, so the axes are looked up only when there are
    // none.
    if (features.isEmpty()) {
        if (variations.isEmpty()) {
            return std::nullopt;
        }
        // Which font file Qt opens hangs on these alone, not on the size.
        const QString key = font.families().join(u'\n') + u'|' + QString::number(font.weight())
                            + u'|' + QString::number(int(font.style())) + u'|'
                            + QString::number(font.stretch());
        // One cache per thread needs no lock. A font that fails to open is remembered as having no
        // axes.
        thread_local QHash<QString, QList<QByteArray>> axesOfFonts;
        auto found = axesOfFonts.find(key);
        if (found == axesOfFonts.end()) {
            found = axesOfFonts.insert(key, shapingAxes(QRawFont::fromFont(font)));
        }
        const bool hasOne = std::any_of(variations.cbegin(), variations.cend(),
                                        [&found](const SvgFontVariation &variation) {
                                            return found->contains(variation.tag.toLatin1());
                                        });
        if (!hasOne) {
            return std::nullopt;
        }
    }
    QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) {
        return std::nullopt;
    }
    // QRawFont takes a fractional size, and svgShapeRun reads it back to get its scale.
    raw.setPixelSize(pixelSize);
    return raw;
}

std::optional<SvgShapedRun> svgShapeRun(const QRawFont &font, const QString &text,
                                        const SvgFontFeatures &features,
                                        const QList<SvgFontVariation> &variations,
                                        double letterSpacing, double wordSpacing)
{
    if (!font.isValid()) {
        return std::nullopt;
    }
    // The face asks for tables as it needs them, so it owns a heap copy of the font that lives as
    // long as it does.
    hb_face_t *face = hb_face_create_for_tables(
        shapingReferenceTable, new QRawFont(font),
        [](void *owned) { delete static_cast<QRawFont *>(owned); });
    const unsigned int unitsPerEm = hb_face_get_upem(face);
    // The pen's scale divides by this value.
    if (unitsPerEm == 0) {
        hb_face_destroy(face);
        return std::nullopt;
    }
    hb_font_t *hbFont = hb_font_create(face);
    // The HarfBuzz font holds its own reference, so the face lives until that font is destroyed.
    hb_face_destroy(face);
    // Keeps positions and outlines in font units, so the pen's scale is the one conversion to
    // pixels.
    hb_font_set_scale(hbFont, int(unitsPerEm), int(unitsPerEm));
    QList<hb_variation_t> axes;
    for (const SvgFontVariation &variation : variations) {
        axes.append({shapingTag(variation.tag), float(variation.value)});
    }
    // Must come before shaping and drawing, so that advances and outlines follow the same axis
    // values.
    if (!axes.isEmpty()) {
        hb_font_set_variations(hbFont, axes.constData(), unsigned(axes.size()));
    }
    QList<hb_feature_t> settings;
    for (const SvgFontFeature &feature : features) {
        // The value is unsigned: without the clamp, -1 would become a huge setting instead of 0.
        settings.append({shapingTag(feature.tag), unsigned(std::max(feature.value, 0)),
                         HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    }

    hb_buffer_t *buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t *>(text.utf16()), int(text.size()),
                        0, int(text.size()));
    // Direction and script come from the text itself; shaping needs both set.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(hbFont, buffer, settings.constData(), unsigned(settings.size()));

    unsigned int count = 0;
    const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, &count);
    SvgShapedRun run;
    // Overlapping contours, common in variable fonts, stay filled; the default odd-even rule would
    // cut holes in them.
    run.outline.setFillRule(Qt::WindingFill);
    ShapingPen pen{&run.outline, font.pixelSize() / unitsPerEm, 0};
    for (unsigned int index = 0; index < count; ++index) {
        const hb_glyph_position_t &position = positions[index];
        // The glyph draws with a copy of the pen, so its offset shifts this glyph and not those
        // after it.
        ShapingPen glyphPen = pen;
        glyphPen.x += position.x_offset * pen.scale;
        QPainterPath glyphPath;
        glyphPen.path = &glyphPath;
        shapingDrawGlyph(hbFont, infos[index].codepoint, glyphPen);
        // The pen has no y, so the vertical offset is applied afterwards, negated because font
        // units are y-up.
        run.outline.addPath(glyphPath.translated(0, -position.y_offset * pen.scale));
        // At 1000 units per em and 16 pixels, an advance of 500 moves the pen by 8.
        pen.x += position.x_advance * pen.scale;
        // Spacing follows every character, as the layout adds it, so once per cluster.
        const bool endsCluster = index + 1 == count || infos[index + 1].cluster != infos[index].cluster;
        // A base letter and its mark that share cluster 3 get one spacing, after the second glyph.
        // The last cluster gets it too, so the width includes it.
        if (endsCluster) {
            pen.x += letterSpacing;
            // Clusters are indexes into the UTF-16 text, which lets the glyph be traced back to
            // its character. Only U+0020 takes word spacing.
            const unsigned int cluster = infos[index].cluster;
            if (cluster < unsigned(text.size()) && text.at(cluster) == u' ') {
                pen.x += wordSpacing;
            }
        }
    }
    run.width = pen.x;
    hb_buffer_destroy(buffer);
    hb_font_destroy(hbFont);
    return run;
}
