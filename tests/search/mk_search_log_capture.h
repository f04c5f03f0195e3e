/*
 * Redirects the application logger to a file in a temporary folder, then reads that file back as
 * parsed entries. The logger is stopped before the file is read, so a test asks for the errors
 * last: nothing logged afterwards is captured.
 */
#pragma once

#include "logging/mk_app_log_test_support.h"
#include "logging/mk_app_logger.h"

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Captures what the logger writes while it lives.
class SearchLogCapture
{
public:
    SearchLogCapture()
    {
        MkAppLoggerOptions options;
        options.filePath = m_folder.filePath(QStringLiteral("mnemark.log"));
        MkAppLogger::initializeSync(options);
    }
    ~SearchLogCapture() { stop(); }

    // Stops the logger and gives its error entries.
    QList<ParsedLogEntry> errors()
    {
        stop();
        QList<ParsedLogEntry> errors;
        const auto entries =
            parseLogEntries(readLogFile(m_folder.filePath(QStringLiteral("mnemark.log"))));
        EXPECT_TRUE(entries.has_value());
        for (const ParsedLogEntry &entry : entries.value_or(QList<ParsedLogEntry>{})) {
            if (entry.level == QLatin1String("ERROR")) {
                errors.append(entry);
            }
        }
        return errors;
    }

private:
    // Runs the shutdown once, whether errors() or the destructor gets here first.
    void stop()
    {
        if (m_running) {
            MkAppLogger::shutdownSync();
            m_running = false;
        }
    }

    // The destructor body stops the logger before this member is destroyed, so the folder is
    // removed only after logging has ended.
    QTemporaryDir m_folder;
    bool m_running = true;
};
