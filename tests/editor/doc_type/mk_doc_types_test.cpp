/*
 * Tests how document types normalise their extensions and match them against file names, what the
 * Markdown and plain-text types offer, and which definitions are refused. A type is built from
 * options, a registry finds the type that claims a file name's extension, and an action set holds
 * the actions of a type by id. Conflicting or invalid input makes their constructors throw
 * MkArgumentException, so a mistake shows up when the objects are built and not at a later lookup.
 */
#include "editor/doc_type/mk_doc_types.h"
#include "editor/mk_editor/view_model/commands/mk_view_command.h"
#include "foundation/mk_exceptions.h"
#include "l10n/mk_qstring_printer.h"

#include <gtest/gtest.h>

namespace {

// Sets just the id and the extensions; the other options keep their defaults.
MkDocType::Options optionsOf(const QString &id, const QList<QString> &extensions)
{
    MkDocType::Options options;
    options.id = id;
    options.extensions = extensions;
    return options;
}

struct FileNameCase
{
    const char *name;
    const char *expectedType; // "" for none
};

class DocTypeFileNameTest : public ::testing::TestWithParam<FileNameCase>
{
};

TEST_P(DocTypeFileNameTest, ResolvesByExtension)
{
    const FileNameCase &file = GetParam();
    const auto type = MkDocTypes::registry().resolveFileName(QString::fromUtf8(file.name));
    EXPECT_EQ(type ? type->id() : QString(), QString::fromUtf8(file.expectedType)) << file.name;
}

// Case is ignored and directories do not count, so dir.md/readme.txt is txt. The name md has no
// dot, "notes." has nothing after its dot, and the dot of .md begins a dot file, so none of the
// three has an extension.
INSTANTIATE_TEST_SUITE_P(Names, DocTypeFileNameTest,
                         ::testing::Values(FileNameCase{"NOTES.MD", "md"},
                                           FileNameCase{"notes.markdown", "md"},
                                           FileNameCase{"readme.txt", "txt"},
                                           FileNameCase{"dir.md/readme.txt", "txt"},
                                           FileNameCase{"md", ""}, FileNameCase{"notes.", ""},
                                           FileNameCase{".md", ""},
                                           FileNameCase{"photo.png", ""}));

TEST(DocTypeTest, ADotFileHasNoExtension)
{
    EXPECT_EQ(mkDocFileExtension(QStringLiteral(".gitignore")), QString());
    // The part from the last dot on counts, in lower case and with its dot: b.TAR.GZ gives .gz,
    // not .tar.gz.
    EXPECT_EQ(mkDocFileExtension(QStringLiteral("a/b.TAR.GZ")), QStringLiteral(".gz"));
}

TEST(DocTypeTest, TheTwoTypesHaveTheirExtensionsActionsAndSupport)
{
    const auto &markdown = MkDocTypes::markdown();
    EXPECT_EQ(markdown->extensions(), (QList<QString>{QStringLiteral(".md"), QStringLiteral(".markdown")}));
    // Compared with the full list of ids, so an id added there without a Markdown action fails
    // here.
    EXPECT_EQ(markdown->actions().ids(), allDocActionIds());
    EXPECT_TRUE(markdown->media());
    EXPECT_TRUE(markdown->exporter());
    EXPECT_TRUE(markdown->matchesFileName(QStringLiteral("A.Markdown")));
    // Two calls give the same processor, so Markdown notes share it, in contrast to plain text
    // below.
    EXPECT_EQ(markdown->createProcessor(), markdown->createProcessor());

    const auto &text = MkDocTypes::text();
    EXPECT_TRUE(text->actions().isEmpty());
    EXPECT_FALSE(text->media());
    EXPECT_FALSE(text->exporter());
    // Each plain-text note gets its own processor.
    EXPECT_NE(text->createProcessor(), text->createProcessor());
}

TEST(DocTypeTest, ExtensionsAreNormalisedAndInvalidOnesRefused)
{
    // Both spellings become .md: spaces are trimmed, letters lowered and a missing dot added. The
    // two entries are then equal and one is kept.
    const MkDocType type(optionsOf(QStringLiteral("x"), {QStringLiteral(" MD "), QStringLiteral(".md")}));
    EXPECT_EQ(type.extensions(), QList<QString>{QStringLiteral(".md")});
    for (const QString &invalid : {QString(), QStringLiteral("."), QStringLiteral("  ")}) {
        // Caught by hand because the message is checked as well. ADD_FAILURE reports the case in
        // which nothing is thrown.
        try {
            MkDocType(optionsOf(QStringLiteral("x"), {invalid}));
            ADD_FAILURE() << "no error for " << qPrintable(invalid);
        } catch (const MkArgumentException &error) {
            EXPECT_TRUE(error.message().contains(QStringLiteral("(extensions)")));
            EXPECT_TRUE(error.message().contains(QStringLiteral("Invalid extension")));
        }
    }
}

TEST(DocTypeTest, TwoTypesClaimingOneExtensionAreRefused)
{
    // Written without a dot, "md" collides with Markdown's .md after normalisation, so the
    // registry has to compare normalised extensions.
    const auto second =
        std::make_shared<const MkDocType>(optionsOf(QStringLiteral("md2"), {QStringLiteral("md")}));
    try {
        MkDocTypeRegistry registry({MkDocTypes::markdown(), second});
        ADD_FAILURE() << "no error";
    } catch (const MkArgumentException &error) {
        // The message names the extension and both types, here in the order in which they were
        // passed.
        EXPECT_EQ(error.message(),
                  QStringLiteral("Document extension .md is registered by both md and md2."));
    }
}

TEST(DocTypeTest, AnActionIdGivenTwiceIsRefused)
{
    // Creates no command. That is enough here, because the refusal is about the repeated id and
    // not about what the actions do.
    const auto factory = [](const std::optional<DocumentPosition> &) {
        return std::unique_ptr<MkViewCommand>();
    };
    try {
        MkDocActionSet({MkDocAction(MkDocActionId::bold, factory),
                        MkDocAction(MkDocActionId::bold, factory)});
        ADD_FAILURE() << "no error";
    } catch (const MkArgumentException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Duplicate document action: bold"));
    }
}

} // namespace
