#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

// The program's message boxes. Every box goes through here, so tests can see
// each one (kind, caption, text) and answer it without a modal loop.
namespace ui {

enum class BoxKind {
    Warning, // "Warning", warning icon, OK
    Error, // "Error", error icon, OK
    Confirm, // "Confirm", question icon, OK and Cancel
    Plain, // the application's title, no icon, OK
    ApplicationError, // the application's title, stop icon, OK: an uncaught error
    Changes, // "Confirm", question icon, Set, Discard and Cancel: changes not yet written
    Password, // "Password", a box whose characters are hidden, OK and Cancel
};

struct Box
{
    BoxKind kind;
    QString caption;
    QString text;
    QString detail; // shown on request beneath the text; empty for most boxes
};

// The application's title, the caption of plain boxes and of the error box.
QString applicationTitle();

void warning(const QString &text);
void error(const QString &text, const QString &detail = QString());
// True only when the user chose OK.
bool confirm(const QString &text);
void plain(const QString &text, const QString &detail = QString()); // the detail beneath the text
// Changes not yet written: write them, drop them, or stay where one was.
enum class Choice { Set, Discard, Cancel };
Choice setDiscardCancel(const QString &text);
// Shows an error that a handler did not catch. A full stop is added when the
// message's last character has a code above that of the full stop.
void applicationError(const QString &message);
QString applicationErrorText(const QString &message);

// The test seam: while set, boxes are not shown; the answerer sees each box and
// returns true for OK, false for Cancel.
using Answerer = std::function<bool(const Box &)>;
void setAnswerer(Answerer answerer);
// The same for the three answers of setDiscardCancel; without it, the answerer's
// true is Set and false Cancel.
using ChoiceAnswerer = std::function<Choice(const Box &)>;
void setChoiceAnswerer(ChoiceAnswerer answerer);

// Asks for a password (the text says for what), its characters hidden; nothing when cancelled.
std::optional<QString> password(const QString &text);
// The seam of password: while set, no box is shown, and the answerer's password (nothing: cancel) is taken.
using PasswordAnswerer = std::function<std::optional<QString>(const Box &)>;
void setPasswordAnswerer(PasswordAnswerer answerer);

// Asks where to save a file (the toolkit's save dialog); empty when cancelled.
QString saveFileName(const QString &caption, const QString &suggested, const QString &filter);
// Asks for a file to open (the toolkit's open dialog); empty when cancelled.
QString openFileName(const QString &caption, const QString &filter);
// The seam of saveFileName and openFileName: while set, no dialog is shown, and the answerer's
// path (empty: cancel) is taken.
using FileAnswerer = std::function<QString(const QString &caption, const QString &suggested)>;
void setFileAnswerer(FileAnswerer answerer);

// Runs a handler; an error it does not catch ends it and is shown in the
// application's error box. Nothing escapes into the event loop.
void guard(const std::function<void()> &handler) noexcept;
QString messageOf(std::exception_ptr error);

} // namespace ui
