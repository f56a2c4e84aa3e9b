#pragma once

#include <functional>

class QWidget;

namespace ui {
// Runs the handler when the focus enters the control (or one of its children)
// from outside it: the design's OnEnter.
void onEnter(QWidget *control, std::function<void()> handler);
// Runs the handler when the focus leaves the control for a widget outside it: OnExit.
void onExit(QWidget *control, std::function<void()> handler);
}
