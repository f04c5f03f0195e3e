#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// An inline image "![alt](source)", an atom of content length 1. Width and height are written
// into the source's fragment ("pic.png#width=20&height=10").
class MkInlineImageNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::InlineImage; }
    MkInlineImageNode(QString id, QString source, QString alt, std::optional<double> width,
                      std::optional<double> height, QList<Ptr> children = {});

    const QString &source() const { return m_source; }
    void setSource(const QString &source);
    const QString &alt() const { return m_alt; }
    std::optional<double> width() const { return m_width; }
    void setWidth(std::optional<double> width);
    std::optional<double> height() const { return m_height; }
    void setHeight(std::optional<double> height);

    QString markdownText() const override;
    qsizetype markdownLength() const override { return markdownText().size(); }

    // The source with "width=" and "height=" fragment parts replaced by the current dimensions.
    QString sourceWithDimensions() const;
    // Integral values without a decimal point, others with at most two decimals.
    static QString formatImageDimension(double value);

private:
    QString m_source;
    QString m_alt;
    std::optional<double> m_width;
    std::optional<double> m_height;
};
