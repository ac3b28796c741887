#pragma once

#include <QHash>
#include <QString>

#include <exception>

class BillCodeFormat;

// Thrown when the next reference number is already stored under some format.
// userInfo maps the active format and the format holding the number to their
// texts (one entry when they are the same format).
class BillCodeDuplicateException : public std::exception
{
public:
    explicit BillCodeDuplicateException(QHash<BillCodeFormat *, QString> userInfo)
        : m_userInfo(std::move(userInfo))
    {
    }

    QString name() const { return QStringLiteral("BillCodeDuplicateException"); }
    QString reason() const { return QStringLiteral("BillCodeDuplicateException"); }
    const QHash<BillCodeFormat *, QString> &userInfo() const { return m_userInfo; }
    const char *what() const noexcept override { return "BillCodeDuplicateException"; }

private:
    QHash<BillCodeFormat *, QString> m_userInfo;
};
