#pragma once

#include <functional>

class QWidget;

// Calls `callback` once, from the event loop, after `widget` has next been painted: the point
// at which what it shows is on screen. A repaint is requested so that a frame comes. Nothing is
// called when the widget goes away first.
void mkAfterNextFrame(QWidget *widget, std::function<void()> callback);
