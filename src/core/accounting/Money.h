#pragma once
// Amounts stay doubles as the records store them; every sum, comparison and
// text of an amount goes through here so binary fractions never show up as a
// stray cent (0.1 + 0.2 is 0.30 here, not 0.30000000000000004).

#include <QList>
#include <QString>

#include <optional>

namespace Money {

// Whole cents, halves away from zero.
qint64 toCents(double amount);
double fromCents(qint64 cents);
double round(double amount);

// Summed in cents, so the result is exactly the cent sum of the parts.
double add(double a, double b);
double sum(const QList<double> &amounts);

// Quantities typed with a few decimals (kilometres) summed as the decimals
// typed, to a millionth: 12.1 + 12.1 + 8.7 + 8.7 is 41.6, as on paper. Any
// values, any number of them: the sum never overflows.
double decimalSum(const QList<double> &values);

// -1, 0 or 1 after rounding both sides to cents.
int compare(double a, double b);
bool equal(double a, double b);
bool isPositive(double amount);
bool isNegative(double amount);

double multiply(double amount, double factor);

// VAT is charged line by line: a line's VAT is its net in cents times the
// rate in per cent, rounded to the cent, and a bill's VAT is the sum of its
// lines'. The booking, the invoice and the register receipt all count this
// way, so an invoice's lines add up to the amount booked and asked for.
double lineVat(double net, double taxPercent);

// Amounts in whole cents that add up to `total`: each of `exact` rounded to
// the cent, and what their cents miss of the total (or hold beyond it) given
// a cent at a time to those that rounding moved furthest the other way, the
// earlier first where they tie (largest remainder). So a total booked as a
// whole is spread over its lines with each within a cent of its own amount.
// A line keeps the sign of its amount: one of nothing stays nothing. With
// `aim`, the cents go first to the lines that miss their aim the most,
// still within a cent of their amount (the VAT of a row whose net took a
// cent gives it back, so the row's gross stays its session's).
QList<double> apportion(const QList<double> &exact, double total, const QList<double> &aim = {});

// "1.234,50" (de_DE, two decimals, grouped).
QString format(double amount);
// "1.234,50 €": every amount a user or a document reads.
QString euroText(double amount);
// "0,375 €", "0,42 €": a price per unit (per kilometre) with every decimal
// it has, at least two, so what is shown is what is charged.
QString rateText(double rate);
// "19 %", "7,5 %": a rate given in per cent.
QString percentText(double percent);
// "1234,5": German, ungrouped, at most two decimals, whatever the system's
// locale; a workbook cell given this text holds the number, which the
// template's own number format then shows.
QString plainText(double value);

// An amount typed by the user, read as the German number formatter reads
// it: "€" and blanks may stand at either end, blanks also after a leading
// "-"; the comma separates the decimals; points or blanks before groups of
// three digits group thousands ("1.234" and "1 234" are 1234, "1.234,50",
// see GermanDigits), and a point that cannot group thousands is a decimal
// point ("12.50", "0.375"); "80,-" and "80,–" are whole euros. None for
// anything else ("4 5", "8€0"), and for a digit beyond the cent ("12,345"),
// which would be rounded away unseen. Only for typed text: the records'
// own texts are read with the C locale.
std::optional<double> parse(const QString &text);
// The same with every decimal typed (a price per unit, a distance).
std::optional<double> parseExact(const QString &text);

// The form the records write into their own texts: the shortest decimal
// text with a point that reads back as the value, at least one decimal
// (60 gives "60.0"). The amount form rounds to cents first.
QString decimalText(double value);
QString amountText(double amount);

}
