#pragma once
// Printing a text document: the print panel for the prepared printer, then
// the print itself, modal. Tests put a runner of their own in place of the
// panel (one that prints to a PDF file, for instance).

#include <functional>

class QPrinter;
class QTextDocument;
class QWidget;

class PrintOperation
{
public:
    // false when the user cancelled the panel.
    static bool run(QTextDocument &document, QPrinter &printer, QWidget *parent);

    using Runner = std::function<bool(QTextDocument &document, QPrinter &printer, QWidget *parent)>;
    // Empty: the print panel again.
    static void setRunnerForTests(Runner runner);
};
