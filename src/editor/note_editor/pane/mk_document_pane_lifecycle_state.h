#pragma once

// Whether a pane takes input, saves and follows its storage (`responsive`), is being brought up
// to date after a suspension (`reconciling`), or is not shown and leaves its storage unverified
// (`suspended`).
enum class MkDocumentPaneLifecycleState {
    responsive,
    reconciling,
    suspended,
};
