/*
 * Takes a plan's id changes note by note: reads the note, lets the Markdown updater rewrite its
 * text in memory, asks for the file to be replaced only if it still holds the text that was read,
 * then re-indexes it. A note that is missing, unreadable or no longer fits its changes is passed
 * over and appears in neither part of the result. The tries are counted per note, so one busy note
 * does not use up those of the next.
 */
#include "search/cards/mk_srs_card_id_file_updater.h"

#include "foundation/mk_exceptions.h"
#include "srs/cards/mk_card_parser.h"

#include <QFileInfo>

SrsCardIdFileUpdater::SrsCardIdFileUpdater(SrsCardIdMarkdownUpdater markdown, Reindex reindex,
                                           Replace replace, const MkPathRules &rules)
    : m_markdown(markdown), m_reindex(std::move(reindex)), m_replace(std::move(replace)),
      m_rules(rules)
{
    // Calling an empty std::function throws, so the default is filled in here and applyToFile can
    // call m_replace without a test.
    if (!m_replace) {
        m_replace = [](const QString &file, const QString &text,
                       const MkVerifyBeforeReplaceSync &verify) {
            return MkSafeFileOperations::instance().replaceStringSync(file, text, verify);
        };
    }
}

SrsCardIdFileUpdateResult
SrsCardIdFileUpdater::apply(const MkInsertionOrderedMap<QList<SrsCardIdChange>> &changesByPath,
                            const QString &rootDirectory) const
{
    SrsCardIdFileUpdateResult result;
    for (const QString &path : changesByPath.keys()) {
        const MkOrderedIdSet written = applyToFile(*changesByPath.find(path), path, rootDirectory);
        if (written.isEmpty()) {
            continue;
        }
        result.changedPaths.append(path);
        for (const QString &id : written) {
            result.appliedIds.insert(id);
        }
    }
    return result;
}

MkOrderedIdSet SrsCardIdFileUpdater::applyToFile(const QList<SrsCardIdChange> &changes,
                                                 const QString &relativePath,
                                                 const QString &rootDirectory) const
{
    const std::optional<QString> file = m_rules.safeJoinRelativePath(rootDirectory, relativePath);
    if (!file || !QFileInfo::exists(*file)) {
        return {};
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const std::optional<QString> text = CardParser::readUtf8File(*file);
        if (!text) {
            return {};
        }
        const SrsCardIdMarkdownUpdateResult update = m_markdown.apply(changes, *text, *file);
        // One change that did not take drops the whole note: with two of three ids applied,
        // nothing is written and no id is reported.
        for (const SrsCardIdChange &change : changes) {
            if (!update.appliedIds.contains(change.newId)) {
                return {};
            }
        }
        const QString &path = *file;
        // The check reads the file again, since it may have been saved after the first read. On
        // false the next try starts from the fresh text, so that edit is kept.
        const bool replaced = m_replace(path, update.text, [&path, &text] {
            return QFileInfo::exists(path) && CardParser::readUtf8File(path) == text;
        });
        if (replaced) {
            m_reindex(path, rootDirectory);
            return update.appliedIds;
        }
    }
    throw MkFileSystemException(
        QStringLiteral("The card source kept changing while IDs were updated"), *file);
}
