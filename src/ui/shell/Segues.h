#pragma once
// How a presenting page and a presented dialog meet: the segue hands the
// dialog what it needs from the page before the dialog is shown.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QWidget>

#include <functional>
#include <optional>

namespace store {
class ManagedObject;
}

// The callback through which a dialog hands back the record it made, with
// any further values.
using SegueEnclosureFunctionType = std::function<void(store::ManagedObject *record, const QVariantList &values)>;

class SegueEnclosureSource
{
public:
    virtual ~SegueEnclosureSource() = default;
    SegueEnclosureFunctionType SegueEnclosureFunction;
};

class SegueEnclosureDestination
{
public:
    virtual ~SegueEnclosureDestination() = default;
    SegueEnclosureFunctionType SegueEnclosureFunction;
};

class SetSourceViewControllerTarget
{
public:
    virtual ~SetSourceViewControllerTarget() = default;
    QPointer<QWidget> sourceViewController;
    std::optional<QString> segueIdentifier;
};

class SegueObjectSource
{
public:
    virtual ~SegueObjectSource() = default;
    // The session page's current session.
    virtual QObject *activeSession() const = 0;
};

class SegueObjectDestination
{
public:
    virtual ~SegueObjectDestination() = default;
    QPointer<QObject> segueObject;
};

// Shows the destination as the caller wants (sheet, modal dialog, popup).
using SeguePresentation = std::function<void(QWidget *destination)>;

class EnclosureEndingSegue
{
public:
    // The dialog takes over the page's callback, an empty one included.
    static void perform(SegueEnclosureSource &source, SegueEnclosureDestination &destination,
                        QWidget *destinationWidget, const SeguePresentation &present);
};

class SetSourceViewControllerSegue
{
public:
    // `source` may be no widget (a menu entry); the dialog then learns none.
    static void perform(QObject *source, SetSourceViewControllerTarget &destination, QWidget *destinationWidget,
                        const std::optional<QString> &identifier, const SeguePresentation &present);
};

class ObjectSegue
{
public:
    static void perform(SegueObjectSource &source, SegueObjectDestination &destination, QWidget *destinationWidget,
                        const SeguePresentation &present);
};

// Replaces the login window by the main window: the source's window closes,
// then the destination shows.
class SwitchWindowSegue
{
public:
    static void perform(QWidget *source, QWidget *destination);
};

// A controller that only holds one embedded view (the ICD-10 search drop-down).
class OneViewContainingViewController : public QWidget
{
    Q_OBJECT
public:
    explicit OneViewContainingViewController(QWidget *parent = nullptr);
    QPointer<QWidget> containingView;
};
