#pragma once
// What the row menus of the finances page's lists do with one transaction:
// its invoice document, how it was paid, its invoice e-mail and the "sent"
// mark, with the menu titles that follow that mark.

#include <QString>

class AccElement;

namespace TransactionCommands {

QString markEmailSentText(const AccElement *accElement);
QString sendEmailAccElementText(const AccElement *accElement);

// Writes the named and the anonymised invoice workbook (when it may be made
// and none is attached) and opens one of them.
void openInvoice(AccElement *accElement, bool anonymised);

// Bar/Unbar only while the payment rules allow a change, never once a
// register receipt exists.
bool paymentMethodChangeAllowed(const AccElement *accElement);
bool changePaymentMethod(AccElement *accElement, bool cash);
// Asks "Bar" or "Unbar" and applies the answer; false when not allowed.
bool askPaymentMethod(AccElement *accElement);

// Hands the invoice (with the register's receipt when there is one) to the
// mail program; the mail service marks it sent once the mail is handed over.
void sendEmail(AccElement *accElement);
void toggleEmailSent(AccElement *accElement);

}
