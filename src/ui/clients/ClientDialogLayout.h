#pragma once
// The common frame of the small client dialogs: a title, a form, and the
// buttons "Abbrechen" and the dialog's own add button.

#include <QString>

class QDialog;
class QFormLayout;
class QPushButton;

namespace ClientDialogLayout {
// Lays the dialog out and returns its form and its add button.
QFormLayout *build(QDialog *dialog, const QString &title, const QString &addTitle, QPushButton **addButton);
}
