#pragma once

#include <QCoroTask>

#include <chrono>

class QDialog;
class QWidget;

// A see-through widget over the whole of `window` while `dialog` is open. It takes every press,
// key and wheel turn of the window, so nothing reaches the page meanwhile, and a press on it
// rejects the dialog. It goes with the dialog, however that closes, and gives the keyboard back
// to where it was.
QWidget *mkCloudOutsideClickBarrier(QWidget *window, QDialog *dialog);

// Shows `dialog` without modality, fading it in over `fadeIn` unless animations are off where it
// opens, and completes once it closed. A modal dialog's window receives no clicks, so the caller
// lays a barrier over the window first; it stands in for the modality. False when the dialog went
// away meanwhile. The caller deletes it.
QCoro::Task<bool> mkShowCloudDialogOverBarrier(QDialog *dialog, QWidget *context,
                                               std::chrono::milliseconds fadeIn);
