#pragma once
// Building blocks of the client pages' forms: titled cards, form labels as
// wide as those of the optional person fields, and the page margins.

#include <QString>

class QLabel;
class QLineEdit;
class QFrame;
class QVBoxLayout;
class QWidget;

namespace ClientPageParts {

// A card with a section title; `body` receives the layout below the title.
QFrame *card(const QString &title, QWidget *parent, QVBoxLayout **body);
QLabel *rowLabel(const QString &text, QWidget *parent);
QLineEdit *lineEdit(const QString &objectName, QWidget *parent);
// The page's layout with the theme's page margins.
QVBoxLayout *pageLayout(QWidget *page);
// The page in a frameless scroll area, for tabs taller than the window.
QWidget *scrolled(QWidget *page);

}
