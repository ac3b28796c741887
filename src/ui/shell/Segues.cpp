/*
 * Carries data from a page to the dialog it opens. The three segues that take a presentation
 * callback fill in the dialog first and call it afterwards, so the values are there when the
 * dialog is shown; with an empty callback the dialog is filled in but not shown.
 */
#include "shell/Segues.h"

void EnclosureEndingSegue::perform(SegueEnclosureSource &source, SegueEnclosureDestination &destination,
                                   QWidget *destinationWidget, const SeguePresentation &present)
{
    destination.SegueEnclosureFunction = source.SegueEnclosureFunction;
    if (present)
        present(destinationWidget);
}

void SetSourceViewControllerSegue::perform(QObject *source, SetSourceViewControllerTarget &destination,
                                           QWidget *destinationWidget, const std::optional<QString> &identifier,
                                           const SeguePresentation &present)
{
    // Null for a null source or one that is no widget, which also clears a widget left from an
    // earlier use.
    destination.sourceViewController = qobject_cast<QWidget *>(source);
    destination.segueIdentifier = identifier;
    if (present)
        present(destinationWidget);
}

void ObjectSegue::perform(SegueObjectSource &source, SegueObjectDestination &destination, QWidget *destinationWidget,
                          const SeguePresentation &present)
{
    destination.segueObject = source.activeSession();
    if (present)
        present(destinationWidget);
}

void SwitchWindowSegue::perform(QWidget *source, QWidget *destination)
{
    if (source && source->window())
        source->window()->close();
    if (destination)
        destination->show();
}

OneViewContainingViewController::OneViewContainingViewController(QWidget *parent) : QWidget(parent) {}
