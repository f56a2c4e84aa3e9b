#pragma once

#include <functional>

class QWidget;

namespace ui {
// Runs the handler when the focus enters the control (or one of its children)
// from outside it: the design's OnEnter.
void onEnter(QWidget *control, std::function<void()> handler);
// Runs the handler when the focus leaves the control for a widget outside it: OnExit.
void onExit(QWidget *control, std::function<void()> handler);
// Lets a list or tree show whether it has the keyboard focus: a frame in the
// highlight colour and a blue selection while it has it, a grey frame and a
// grey selection while another control has it.
void showFocus(QWidget *view);
} // namespace ui
