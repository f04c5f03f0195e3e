#pragma once

#include "editor/note_editor/backing/mk_document_backing_snapshot.h"
#include "editor/note_editor/backing/mk_encoded_document_text.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

// Where an open document's text lives: reads the stored version, writes a new text only while the
// stored version is still the one the editor started from, signals outside changes, and is
// closed with the document. The open-file monitor is its only reader and writer.
//
// Asynchronous members use the backing after they resume, so whoever starts one keeps the
// backing alive until it completes (the monitor holds its backing by shared pointer).
class MkOpenDocumentBacking : public QObject
{
    Q_OBJECT

public:
    ~MkOpenDocumentBacking() override = default;

    // Equal for two backings of the same stored document.
    virtual QString identity() const = 0;
    virtual QString displayName() const = 0;
    // Whether writeIfCurrent may be attempted at all.
    virtual bool canWrite() const = 0;

    virtual QCoro::Task<MkDocumentBackingReadResult> read() = 0;
    virtual QCoro::Task<MkDocumentBackingWriteResult> writeIfCurrent(QString expectedRevision,
                                                                     QString text) = 0;
    // writeIfCurrent of `encoded.text`; a backing that can use the bytes made already (or the
    // flushed copy of them) spares making them again.
    virtual QCoro::Task<MkDocumentBackingWriteResult>
    writeEncodedIfCurrent(QString expectedRevision, MkEncodedDocumentText encoded)
    {
        return writeIfCurrent(std::move(expectedRevision), std::move(encoded.text));
    }
    // Begins delivering changeSignals; may be called more than once.
    virtual QCoro::Task<void> startWatching() = 0;
    // Releases watches and ends changeSignals; idempotent.
    virtual QCoro::Task<void> close() = 0;

Q_SIGNALS:
    // One for each outside event that may have changed the stored content. Delivered from the
    // event loop, never from inside the code that noticed the event, and never once the channel
    // is closed.
    void changeSignals();

protected:
    // Queues one changeSignals unless the channel is closed when it is due.
    void raiseChangeSignal();
    void closeChangeSignals() { m_changeSignalsOpen = false; }
    bool changeSignalsOpen() const { return m_changeSignalsOpen; }

private:
    bool m_changeSignalsOpen = true;
};
