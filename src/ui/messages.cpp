/*
 * Puts the program's questions and messages to the user as Qt dialogs, or hands them to a function
 * set beforehand. Each call looks at its answerer slot first: a filled slot decides the result and
 * no widget is made, an empty one leads to a modal dialog over the active window. Warnings,
 * errors, confirmations and plain boxes share one function that picks caption and icon by kind,
 * and guard sends what a handler throws down the same path. The slots are shared by the whole
 * process without a lock, so set them before the calls they should answer.
 */
#include "messages.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace ui {

namespace {

// A static inside the function is built on first call, so the slot can be set at any time, even
// from another static's initialiser. An empty std::function tests false, which means "show the
// real box".
Answerer &answerer()
{
    static Answerer instance;
    return instance;
}

ChoiceAnswerer &choiceAnswerer()
{
    static ChoiceAnswerer instance;
    return instance;
}

bool show(BoxKind kind, const QString &text, const QString &detail = QString())
{
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case BoxKind::Warning:
        caption = QStringLiteral("Warning");
        icon = QMessageBox::Warning;
        break;
    case BoxKind::Error:
        caption = QStringLiteral("Error");
        icon = QMessageBox::Critical;
        break;
    case BoxKind::Confirm:
    case BoxKind::Changes:
        caption = QStringLiteral("Confirm");
        icon = QMessageBox::Question;
        break;
    case BoxKind::Password: caption = QStringLiteral("Password"); break;
    case BoxKind::Plain: caption = applicationTitle(); break;
    case BoxKind::ApplicationError:
        caption = applicationTitle();
        icon = QMessageBox::Critical;
        break;
    }
    // The answerer is asked once the caption is known but before any QMessageBox exists, so it
    // sees the same words a user would.
    if (answerer())
        return answerer()(Box{kind, caption, text, detail});

    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    // A plain box's detail is for every eye (which database a write went to); an error's on request.
    if (kind == BoxKind::Plain)
        box.setInformativeText(detail);
    else
        box.setDetailedText(detail);
    // This replaces the lone OK given to the constructor. With a Cancel button present, Escape or
    // closing the window counts as Cancel, so confirm gives false.
    if (kind == BoxKind::Confirm) {
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
    }
    return box.exec() == QMessageBox::Ok;
}

FileAnswerer &fileAnswerer()
{
    static FileAnswerer instance;
    return instance;
}

PasswordAnswerer &passwordAnswerer()
{
    static PasswordAnswerer instance;
    return instance;
}

} // namespace

std::optional<QString> password(const QString &text)
{
    const Box asked{BoxKind::Password, QStringLiteral("Password"), text, QString()};
    if (passwordAnswerer())
        return passwordAnswerer()(asked);
    bool ok = false;
    const QString typed =
        QInputDialog::getText(QApplication::activeWindow(), asked.caption, text, QLineEdit::Password, QString(), &ok);
    // The flag, not the text, tells a cancel: OK on an empty field returns an empty password,
    // which differs from nothing.
    if (!ok)
        return std::nullopt;
    return typed;
}

void setPasswordAnswerer(PasswordAnswerer answer)
{
    passwordAnswerer() = std::move(answer);
}

QString saveFileName(const QString &caption, const QString &suggested, const QString &filter)
{
    if (fileAnswerer())
        return fileAnswerer()(caption, suggested);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), caption, suggested, filter);
}

QString openFileName(const QString &caption, const QString &filter)
{
    if (fileAnswerer())
        return fileAnswerer()(caption, QString());
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, QString(), filter);
}

Choice setDiscardCancel(const QString &text)
{
    const Box asked{BoxKind::Changes, QStringLiteral("Confirm"), text, QString()};
    if (choiceAnswerer())
        return choiceAnswerer()(asked);
    // The yes-or-no answerer is only the second resort, and through it Discard can't be reached.
    if (answerer())
        return answerer()(asked) ? Choice::Set : Choice::Cancel;
    QMessageBox box(QMessageBox::Question, asked.caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton *set = box.addButton(QStringLiteral("Set"), QMessageBox::AcceptRole);
    QPushButton *discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(set);
    box.exec();
    // exec's return value is no standard button for added buttons, so the clicked pointer is
    // compared instead. Whatever is neither Set nor Discard, Escape included, counts as Cancel,
    // the answer that changes nothing.
    return box.clickedButton() == set ? Choice::Set : box.clickedButton() == discard ? Choice::Discard : Choice::Cancel;
}

void setChoiceAnswerer(ChoiceAnswerer answer)
{
    choiceAnswerer() = std::move(answer);
}

void setFileAnswerer(FileAnswerer answer)
{
    fileAnswerer() = std::move(answer);
}

QString applicationTitle()
{
    return QStringLiteral("Permora");
}

void warning(const QString &text)
{
    show(BoxKind::Warning, text);
}

void error(const QString &text, const QString &detail)
{
    show(BoxKind::Error, text, detail);
}

bool confirm(const QString &text)
{
    return show(BoxKind::Confirm, text);
}

void plain(const QString &text, const QString &detail)
{
    show(BoxKind::Plain, text, detail);
}

QString applicationErrorText(const QString &message)
{
    // The test is on the character code: "Disk full" ends in a letter and becomes "Disk full.",
    // while "Disk full." and "Failed (5)" stay, since '.' is not above itself and ')' lies below
    // it. The empty check must come first, as back() needs a character.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void applicationError(const QString &message)
{
    show(BoxKind::ApplicationError, applicationErrorText(message));
}

void setAnswerer(Answerer answer)
{
    answerer() = std::move(answer);
}

QString messageOf(std::exception_ptr error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr, which must not be null
    // here. what() is read as UTF-8, matching the toStdString that usecases::Refused stores.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void guard(const std::function<void()> &handler) noexcept
{
    try {
        handler();
    } catch (...) {
        // Showing the box can itself throw, and an exception leaving a noexcept function ends the
        // program, so this second failure is dropped.
        try {
            applicationError(messageOf(std::current_exception()));
        } catch (...) {
        }
    }
}

} // namespace ui
