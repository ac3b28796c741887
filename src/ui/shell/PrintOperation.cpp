/*
 * Prints through the user's print panel, or hands the whole job to a stored runner if one is set.
 */
#include "shell/PrintOperation.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {

PrintOperation::Runner &testRunner()
{
    static PrintOperation::Runner runner;
    return runner;
}

}

bool PrintOperation::run(QTextDocument &document, QPrinter &printer, QWidget *parent)
{
    if (testRunner())
        return testRunner()(document, printer, parent);
    QPrintDialog panel(&printer, parent);
    if (panel.exec() != QDialog::Accepted)
        return false;
    // The panel has written the user's choices into this same printer.
    document.print(&printer);
    return true;
}

void PrintOperation::setRunnerForTests(Runner runner)
{
    testRunner() = std::move(runner);
}
