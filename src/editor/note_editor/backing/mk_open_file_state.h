#pragma once

// How the stored version of an open document relates to the version the editor accepted.
enum class MkOpenFileState {
    synchronized,  // the stored version is the accepted one, or no document is open
    changedOnDisk, // another version is stored; the monitor's pendingDiskSnapshot holds it
    deletedOnDisk, // the document cannot be found or read
    unavailable,   // the stored content is not text, or its provider cannot be reached
};
