/*
 * Builds the frames, labels, fields and layouts of the client forms and ties finished fields to a
 * Client or Person. Widgets created with a parent belong to that parent, while scrolled and
 * buttonRow return objects without one, which the caller has to place. Fields come first and
 * bindings second: bindContactFields takes the struct that addContactRows returns, and
 * bindBillingFields one that the caller has filled. Nothing is kept here between calls.
 */
#include "clients/ClientPageParts.h"

#include "clients/PersonPropertyTextboxes.h"
#include "controls/Binding.h"
#include "model/Client.h"
#include "model/Person.h"
#include "shell/Theme.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>

namespace ClientPageParts {

// `body` is written without a check, so it must point to a real variable. The layout belongs to
// the frame, and what the caller adds to it lands below the heading.
QFrame *card(const QString &title, QWidget *parent, QVBoxLayout **body)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("role", QStringLiteral("card"));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge, Theme::spacingLarge);
    layout->setSpacing(Theme::spacing);
    auto *heading = new QLabel(title, frame);
    heading->setProperty("role", QStringLiteral("sectionTitle"));
    heading->setFont(Theme::sectionTitleFont(heading->font()));
    layout->addWidget(heading);
    *body = layout;
    return frame;
}

// The fixed width lines up the fields of separate forms, which could not agree on a label column
// by themselves.
QLabel *rowLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(PersonPropertyTextboxes::labelWidth);
    return label;
}

QLineEdit *lineEdit(const QString &objectName, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    return field;
}

// The page must not have a layout yet, since a QWidget keeps its first one and refuses a second.
QVBoxLayout *pageLayout(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(Theme::pageMargin, Theme::spacingLarge, Theme::pageMargin, Theme::pageMargin);
    layout->setSpacing(Theme::spacingLarge);
    return layout;
}

// The scroll area takes ownership of the page but has no parent itself, so the caller must put it
// into a tab, layout or other widget.
QWidget *scrolled(QWidget *page)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which turns the page's background filling on. Set earlier, it would
    // be undone and the page would paint over what lies behind it.
    page->setAutoFillBackground(false);
    return scroll;
}

// The stretch takes the spare width: in front of the buttons it pushes them right, behind them it
// keeps them left. An empty list gives a row with just the stretch.
QHBoxLayout *buttonRow(const QList<QWidget *> &buttons, bool right)
{
    auto *row = new QHBoxLayout;
    if (right)
        row->addStretch(1);
    for (QWidget *b : buttons)
        row->addWidget(b);
    if (!right)
        row->addStretch(1);
    return row;
}

// The bounds derive from qint32. For the unit length that is 2147483647 / 60 = 35791394 minutes:
// times 60 this is 2147483640, which still fits, while one minute more gives 2147483700, which
// does not.
void bindBillingFields(Bindings *bindings, Client *c, const BillingFields &f)
{
    bindings->checked(f.useUnits, c, &Client::useUnitsAsDuration, &Client::setUseUnitsAsDuration,
                      {Client::Keys::useUnitsAsDuration});
    // No longer than a session can be; 0 is the length of a new practice,
    // which bills by the hour.
    bindings->formatted(
        f.unitMinutes, c,
        Formatters::integer(0, std::numeric_limits<qint32>::max() / 60, false,
                            {QStringLiteral("min"), QStringLiteral("min."), QStringLiteral("Minute"),
                             QStringLiteral("Minuten")}),
        &Client::UnitDurationMinutes,
        [](Client *client, qint64 minutes) { client->setUnitDurationMinutes(minutes); },
        {Client::Keys::UnitDurationMinutes, Client::Keys::unitDuration_});
    // A client without a price shows 0. The keys of the unit mode and unit length are listed too,
    // because they decide what length of time the price stands for.
    bindings->formatted(
        f.cost, c, Formatters::currency(), [](const Client *client) { return client->prop_costPerHour().value_or(0.0); },
        [](Client *client, double v) { client->setProp_costPerHour(v); },
        {Client::Keys::prop_costPerHour, Client::Keys::costPerHour_, Client::Keys::useUnitsAsDuration,
         Client::Keys::unitDuration_});
    bindings->formatted(
        f.goalNumber, c,
        Formatters::integer(0, std::numeric_limits<qint32>::max(), true,
                            {QStringLiteral("Session"), QStringLiteral("Sessions")}),
        &Client::goalNumberOfSessions,
        [](Client *client, qint64 goal) { client->setProp_goalNumberOfSessions(goal); },
        {Client::Keys::goalNumberOfSessions});
    // The lambda below outlives this call, so it captures a copy of the pointer and not `f`, which
    // refers to the caller's struct.
    QLabel *caption = f.costCaption;
    bindings->custom(caption, c, {Client::Keys::labelCostInfo, Client::Keys::useUnitsAsDuration},
                     [caption, c] { caption->setText(c->labelCostInfo()); });
}

Formatter<qint64> contingentCount()
{
    return Formatters::integer(0, std::numeric_limits<qint32>::max() - 1, false,
                               {QStringLiteral("Einheit"), QStringLiteral("Einheiten")});
}

ContactFields addContactRows(QFormLayout *form, const QString &prefix, QWidget *parent)
{
    // Captures by reference, which holds because the lambda is used within this call alone. Label
    // and field get the same parent, and the field's name is the prefix plus the part given here.
    const auto row = [&](const QString &name, const QString &label, const QString &placeholder) {
        QLineEdit *field = lineEdit(prefix + name, parent);
        field->setPlaceholderText(placeholder);
        form->addRow(rowLabel(label, parent), field);
        return field;
    };
    ContactFields f;
    // The order of these calls is the order of the rows in the form.
    f.address1 = row(QStringLiteral("Address1"), QStringLiteral("Adresse"), QStringLiteral("Straße und Hausnummer"));
    f.address2 = row(QStringLiteral("Address2"), QStringLiteral("PLZ, Ort"), QStringLiteral("PLZ und Ort"));
    f.telNr = row(QStringLiteral("TelNr"), QStringLiteral("Telefon"), QString());
    f.email = row(QStringLiteral("Email"), QStringLiteral("E-Mail"), QString());
    return f;
}

// Expects the struct filled by addContactRows; a default ContactFields holds four null pointers.
void bindContactFields(Bindings *bindings, Person *p, const ContactFields &f)
{
    bindings->text(f.address1, p, &Person::address1, &Person::setAddress1, {Person::Keys::address1});
    bindings->text(f.address2, p, &Person::address2, &Person::setAddress2, {Person::Keys::address2});
    bindings->text(f.telNr, p, &Person::telNr, &Person::setTelNr, {Person::Keys::telNr});
    bindings->text(f.email, p, &Person::email, &Person::setEmail, {Person::Keys::email});
}

}
