#include "key_commands/mk_key_stroke.h"

#include "foundation/mk_text.h"
#include "key_commands/mk_key_event.h"
#include "key_commands/mk_key_event_normalizer.h"

#include <QChar>
#include <QHashFunctions>
#include <QStringList>

#include <array>

namespace {

struct MkNamedKey
{
    int key;
    const char16_t *token;
};

// Keys whose Qt label is not a single character but which have a token of their own. Enter is
// the main Return key; the keypad's Enter (Qt::Key_Enter) has no token.
constexpr std::array<MkNamedKey, 9> kNamedKeys{{
    {Qt::Key_Up, u"ArrowUp"},
    {Qt::Key_Down, u"ArrowDown"},
    {Qt::Key_Left, u"ArrowLeft"},
    {Qt::Key_Right, u"ArrowRight"},
    {Qt::Key_PageUp, u"PageUp"},
    {Qt::Key_PageDown, u"PageDown"},
    {Qt::Key_Escape, u"Escape"},
    {Qt::Key_Return, u"Enter"},
    {Qt::Key_Tab, u"Tab"},
}};

// The one-character label of a key, if it has one: printable keys have their character's code
// point as Qt key code; Qt's special keys start at 0x01000000.
std::optional<char32_t> singleCharacterLabel(int key)
{
    if (key <= 0 || key > 0x10FFFF) {
        return std::nullopt;
    }
    const auto codePoint = static_cast<char32_t>(key);
    if (QChar::isSpace(codePoint) || !QChar::isPrint(codePoint)) {
        return std::nullopt;
    }
    return codePoint;
}

} // namespace

MkKeyStroke MkKeyStroke::canonical(int key, bool control, bool shift, bool alt, bool meta)
{
    // Qt already gives the keypad's digits the main-row codes (telling them apart only by
    // KeypadModifier, which strokes do not keep), and no other key is folded, so every Qt code
    // is canonical as it stands.
    return MkKeyStroke(key, control, shift, alt, meta);
}

MkKeyStroke MkKeyStroke::fromEvent(const MkKeyEvent &event, MkKeyEventNormalizer &normalizer)
{
    const MkKeyEventModifiers modifiers = normalizer.modifiersFor(event);
    return canonical(event.logicalKey, modifiers.control, modifiers.shift, modifiers.alt,
                     modifiers.meta);
}

std::optional<MkKeyStroke> MkKeyStroke::parse(const QString &text)
{
    QStringList pieces;
    for (const QString &piece : text.split(u'+')) {
        const QString trimmed = mkTrim(piece);
        if (!trimmed.isEmpty()) {
            pieces.append(trimmed);
        }
    }
    if (pieces.isEmpty()) {
        return std::nullopt;
    }
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    std::optional<int> key;
    for (const QString &piece : pieces) {
        const QString lower = piece.toLower();
        if (lower == u"ctrl" || lower == u"control") {
            control = true;
        } else if (lower == u"shift") {
            shift = true;
        } else if (lower == u"alt") {
            alt = true;
        } else if (lower == u"meta" || lower == u"cmd" || lower == u"command") {
            meta = true;
        } else {
            // The last key token decides, even when it is unknown ("A+Foo" is rejected).
            key = keyFromToken(lower);
        }
    }
    if (!key) {
        return std::nullopt;
    }
    return canonical(*key, control, shift, alt, meta);
}

QString MkKeyStroke::serialize() const
{
    QStringList parts;
    if (m_control) {
        parts.append(QStringLiteral("Ctrl"));
    }
    if (m_shift) {
        parts.append(QStringLiteral("Shift"));
    }
    if (m_alt) {
        parts.append(QStringLiteral("Alt"));
    }
    if (m_meta) {
        parts.append(QStringLiteral("Meta"));
    }
    parts.append(keyToken(m_key));
    return parts.join(u'+');
}

QString MkKeyStroke::keyToken(int key)
{
    if (const std::optional<char32_t> label = singleCharacterLabel(key)) {
        // Per code point, so a letter without a one-character capital (ß) stays itself.
        const char32_t upper = QChar::toUpper(*label);
        return QString::fromUcs4(&upper, 1);
    }
    for (const MkNamedKey &named : kNamedKeys) {
        if (named.key == key) {
            return QString::fromUtf16(named.token);
        }
    }
    return QString::number(key);
}

std::optional<int> MkKeyStroke::keyFromToken(const QString &lowerCaseToken)
{
    if (lowerCaseToken.size() == 1) {
        const char16_t unit = lowerCaseToken.front().unicode();
        if (unit >= u'a' && unit <= u'z') {
            return Qt::Key_A + (unit - u'a');
        }
        if (unit >= u'0' && unit <= u'9') {
            return Qt::Key_0 + (unit - u'0');
        }
        if (unit == u'[') {
            return Qt::Key_BracketLeft;
        }
        if (unit == u']') {
            return Qt::Key_BracketRight;
        }
        return std::nullopt;
    }
    if (lowerCaseToken == u"bracketleft") {
        return Qt::Key_BracketLeft;
    }
    if (lowerCaseToken == u"bracketright") {
        return Qt::Key_BracketRight;
    }
    if (lowerCaseToken == u"esc") {
        return Qt::Key_Escape;
    }
    for (const MkNamedKey &named : kNamedKeys) {
        if (lowerCaseToken == QString::fromUtf16(named.token).toLower()) {
            return named.key;
        }
    }
    return std::nullopt;
}

size_t qHash(const MkKeyStroke &stroke, size_t seed)
{
    return qHashMulti(seed, stroke.key(), stroke.control(), stroke.shift(), stroke.alt(),
                      stroke.meta());
}
