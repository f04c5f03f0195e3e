/*
 * Feeds the SVG reader documents that are oversized, deeply nested, self-expanding or full of
 * outside references, and pins the outcome. formatMessageOf turns a parse into one comparable
 * string, nestedGroups builds the depth cases, and allText flattens a parsed tree so it can be
 * searched. The depth and element limits are tested on both sides of the boundary, so a changed
 * limit or message needs a change here too.
 */
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/mk_svg_xml.h"

#include "foundation/mk_exceptions.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

QString nestedGroups(int depth)
{
    return QStringLiteral("<svg>") + QStringLiteral("<g>").repeated(depth) + QStringLiteral("</g>").repeated(depth)
           + QStringLiteral("</svg>");
}

// The marker for success lets a comparison show what happened instead of the expected failure. An
// exception other than MkFormatException passes through and fails the calling test.
QString formatMessageOf(const QString &svg)
{
    try {
        SvgParser::parse(svg);
    } catch (const MkFormatException &error) {
        return error.message();
    }
    return QStringLiteral("<parsed>");
}

// Every node text of the tree, to look for content that must not be there.
QString allText(const SvgNode &node)
{
    QString text;
    // Character data is stored as the raw attribute "__text", so walking the raw attributes covers
    // element text as well as attribute values.
    for (const auto &[name, raw] : node.rawAttributes()) {
        text += raw;
    }
    for (const std::shared_ptr<SvgNode> &child : node.children()) {
        text += allText(*child);
    }
    return text;
}

} // namespace

TEST(SvgParserHostileInput, BillionLaughsFailsWithTheReadersExpansionError)
{
    QString doctype = QStringLiteral("<!DOCTYPE svg [<!ENTITY a0 \"lol\">");
    // Nine levels of ten references each would turn &a9; into 10^9 copies of "lol", about three
    // billion characters, so the parse has to stop during expansion.
    for (int level = 1; level < 10; ++level) {
        doctype += QStringLiteral("<!ENTITY a%1 \"").arg(level)
                   + QStringLiteral("&a%1;").arg(level - 1).repeated(10) + QStringLiteral("\">");
    }
    doctype += QStringLiteral("]>");
    const QString message = formatMessageOf(doctype + QStringLiteral("<svg><text>&a9;</text></svg>"));
    EXPECT_TRUE(message.contains(QStringLiteral("expansion limit"), Qt::CaseInsensitive)) << message.toStdString();
}

TEST(SvgParserHostileInput, ExternalEntitiesAreNeverFetched)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    QFile secret(directory.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    secret.close();
    QTcpServer server;
    // With no port given the system picks a free one, so the URLs below can only be built after
    // listen succeeds.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString url = QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort());
    const QString fileUrl = QStringLiteral("file://") + secret.fileName();

    // QString::arg replaces each occurrence of %1, so the last document points at the server three
    // times, while "% p" and "%p;" have no digit and stay as written.
    const QStringList documents = {
        QStringLiteral("<!DOCTYPE svg [<!ENTITY e SYSTEM \"%1\">]><svg><text>&e;</text><g id='&e;'/></svg>").arg(fileUrl),
        QStringLiteral("<!DOCTYPE svg [<!ENTITY e SYSTEM \"%1\">]><svg><text>&e;</text></svg>").arg(url),
        QStringLiteral("<!DOCTYPE svg SYSTEM \"%1\"><svg><text>&e;</text></svg>").arg(url),
        QStringLiteral("<!DOCTYPE svg [<!ENTITY % p SYSTEM \"%1\"> %p;]><svg/>").arg(url),
        QStringLiteral("<?xml-stylesheet href=\"%1\"?><svg><style>@import url(%1);</style>"
                       "<image href=\"%1\"/></svg>").arg(url),
    };
    for (const QString &svg : documents) {
        try {
            const SvgDocument document = SvgParser::parse(svg);
            EXPECT_FALSE(allText(*document.root()).contains(QStringLiteral("TOPSECRET"))) << svg.toStdString();
        } catch (const MkFormatException &) {
            // Refusing the document is as good as leaving the entity out.
        }
        QCoreApplication::processEvents();
        EXPECT_FALSE(server.waitForNewConnection(50)) << svg.toStdString();
        // A connection already accepted during processEvents is no longer new to the wait above,
        // but it still shows up as pending.
        EXPECT_FALSE(server.hasPendingConnections()) << svg.toStdString();
    }
}

TEST(SvgParserHostileInput, DeepNestingFailsWhileReading)
{
    const QString depthMessage = QStringLiteral("The SVG document nests elements more than 256 levels deep.");
    EXPECT_EQ(formatMessageOf(nestedGroups(100000)), depthMessage);
    // Calling the XML reader directly shows that the limit applies in the reading step itself,
    // without SvgParser.
    try {
        SvgXmlDocument::read(nestedGroups(100000));
        ADD_FAILURE() << "read the nested document";
    } catch (const MkFormatException &error) {
        EXPECT_EQ(error.message(), depthMessage);
    }
    // 256 groups plus the root make 257 levels, one too many; 255 plus the root make exactly 256
    // and parse.
    EXPECT_EQ(formatMessageOf(nestedGroups(256)), depthMessage);
    const SvgDocument deepest = SvgParser::parse(nestedGroups(255));
    EXPECT_EQ(deepest.getElementsByTag(QStringLiteral("g")).size(), 255);
}

TEST(SvgParserHostileInput, TooManyElementsFailWhileReading)
{
    const QString countMessage = QStringLiteral("The SVG document has more than 1,000,000 elements.");
    // The root counts too: 1,000,000 children make 1,000,001 elements and fail, while 999,999 fill
    // the limit exactly.
    const QString svg = QStringLiteral("<svg>") + QStringLiteral("<a/>").repeated(1000000) + QStringLiteral("</svg>");
    EXPECT_EQ(formatMessageOf(svg), countMessage);
    const QString fewer = QStringLiteral("<svg>") + QStringLiteral("<a/>").repeated(999999) + QStringLiteral("</svg>");
    EXPECT_EQ(SvgXmlDocument::read(fewer).nodes().size(), 1000000);
}

TEST(SvgParserHostileInput, ExtremeNumbersAndColoursStayFinite)
{
    // Magnitudes beyond double become signed infinity and 1e-999 becomes zero. In the colour, NaN
    // reads as 0 and Infinity is clamped to 255, giving channels 00, ff, 00 under full alpha.
    const SvgDocument document = SvgParser::parse(QStringLiteral(
        "<svg><rect x='1e999' y='1e-999' width='-1e999' fill='rgb(NaN, Infinity, 0)'/></svg>"));
    const SvgNode &rect = *document.root()->children().first();
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("x")).toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("y")).toDouble(), 0.0);
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("width")).toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(rect.getAttributeValue(QStringLiteral("fill")).value<SvgColor>(), SvgColor(0xff00ff00u));
}

TEST(SvgParserHostileInput, LargeTextsAndStylesParse)
{
    const QString words = QStringLiteral("word <tspan/>").repeated(100000);
    const SvgDocument text = SvgParser::parse(QStringLiteral("<svg><text>") + words + QStringLiteral("</text></svg>"));
    const SvgNode &container = *text.root()->children().first();
    EXPECT_EQ(container.getRawAttributeValue(QStringLiteral("__text")), u"word ");
    // The first word is the container's own text; each later one an anonymous tspan.
    EXPECT_EQ(container.children().size(), 100000 + 99999);

    const QString keyframes = QStringLiteral("@keyframes a {").repeated(100000);
    // The one closing brace ends the innermost rect block, so no @keyframes block is complete and
    // neither list gets an entry.
    const SvgDocument unclosed = SvgParser::parse(QStringLiteral("<svg><style>") + keyframes
                                                  + QStringLiteral("rect { fill: red }</style></svg>"));
    EXPECT_TRUE(unclosed.keyframes().isEmpty());
    EXPECT_TRUE(unclosed.selectorRules().isEmpty());

    QString sheet;
    for (int rule = 0; rule < 100000; ++rule) {
        sheet += QStringLiteral("#r%1 { fill: blue }").arg(rule);
    }
    const SvgDocument rules = SvgParser::parse(QStringLiteral("<svg><style>") + sheet + QStringLiteral("</style></svg>"));
    EXPECT_EQ(rules.selectorRules().size(), 100000);

    // A 1 followed by 10,485,760 zeros is far above the largest double, about 1.8e308, so it reads
    // as infinity.
    const QString number = QStringLiteral("1") + QString(10 * 1024 * 1024, u'0');
    const SvgDocument huge = SvgParser::parse(QStringLiteral("<svg><rect x='") + number + QStringLiteral("'/></svg>"));
    EXPECT_EQ(huge.root()->children().first()->getAttributeValue(QStringLiteral("x")).toDouble(),
              std::numeric_limits<double>::infinity());
}
