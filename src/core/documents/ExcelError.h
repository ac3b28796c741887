#pragma once
// The failure of opening a template: what went wrong, in the words the error
// log keeps.

#include <QString>

#include <stdexcept>

class ExcelError : public std::runtime_error
{
public:
    static ExcelError runtimeError(const QString &text) { return ExcelError(text); }
    QString text() const { return QString::fromUtf8(what()); }

private:
    explicit ExcelError(const QString &text) : std::runtime_error(text.toStdString()) {}
};
