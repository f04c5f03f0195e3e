#pragma once

#include <QByteArrayView>
#include <QtEndian>

// Big-endian reads over a font's bytes. A read past the end fails the reader for good and gives
// 0, so a parser may read a group of fields and check ok() once before it trusts any of them.
class MkFontDataReader
{
public:
    explicit MkFontDataReader(QByteArrayView data, qsizetype position = 0)
        : m_data(data), m_position(position), m_failed(position < 0 || position > data.size())
    {
    }

    bool ok() const { return !m_failed; }
    qsizetype position() const { return m_position; }
    qsizetype remaining() const { return m_failed ? 0 : m_data.size() - m_position; }
    QByteArrayView data() const { return m_data; }

    quint8 u8() { return take(1) ? static_cast<quint8>(m_data[m_position - 1]) : 0; }
    quint16 u16() { return take(2) ? qFromBigEndian<quint16>(m_data.data() + m_position - 2) : 0; }
    qint16 s16() { return static_cast<qint16>(u16()); }
    quint32 u32() { return take(4) ? qFromBigEndian<quint32>(m_data.data() + m_position - 4) : 0; }

    // The next `count` bytes, or an empty view when fewer are left.
    QByteArrayView bytes(qsizetype count)
    {
        return take(count) ? m_data.sliced(m_position - count, count) : QByteArrayView();
    }

    void skip(qsizetype count) { take(count); }

private:
    bool take(qsizetype count)
    {
        if (m_failed || count < 0 || count > m_data.size() - m_position) {
            m_failed = true;
            return false;
        }
        m_position += count;
        return true;
    }

    QByteArrayView m_data;
    qsizetype m_position;
    bool m_failed;
};
