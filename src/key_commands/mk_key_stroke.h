#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class MkKeyEventNormalizer;
struct MkKeyEvent;

// One key with the four command modifiers, as typed in one key-down. The key is a Qt key code and
// always canonical; letters are one key whatever case they type. The text form ("Ctrl+Shift+F",
// "PageDown") is what the preferences show and the configuration stores.
class MkKeyStroke
{
public:
    static MkKeyStroke canonical(int key, bool control = false, bool shift = false,
                                 bool alt = false, bool meta = false);
    // None for text that names no key or an unknown token; the caller words the error.
    static std::optional<MkKeyStroke> parse(const QString &text);
    // For a key-down: the event's key with the modifiers that the normaliser reports. The
    // character the event types plays no part.
    static MkKeyStroke fromEvent(const MkKeyEvent &event, MkKeyEventNormalizer &normalizer);

    int key() const { return m_key; }
    bool control() const { return m_control; }
    bool shift() const { return m_shift; }
    bool alt() const { return m_alt; }
    bool meta() const { return m_meta; }
    bool hasModifiers() const { return m_control || m_shift || m_alt || m_meta; }

    QString serialize() const;

    bool operator==(const MkKeyStroke &) const = default;

private:
    MkKeyStroke(int key, bool control, bool shift, bool alt, bool meta)
        : m_key(key), m_control(control), m_shift(shift), m_alt(alt), m_meta(meta)
    {
    }

    static QString keyToken(int key);
    static std::optional<int> keyFromToken(const QString &lowerCaseToken);

    int m_key;
    bool m_control;
    bool m_shift;
    bool m_alt;
    bool m_meta;
};

size_t qHash(const MkKeyStroke &stroke, size_t seed = 0);
