#pragma once
// A text as it is compared without regard to blanks at its ends and to case.
// It is exactly SQLite's lower(trim(x)) (without ICU): spaces are dropped at
// both ends and A-Z become a-z, nothing else. So a look-up through the folded
// index (Context::fetchFolded) and a comparison in memory always agree.

#include <QString>

namespace store {

inline QString foldedText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    QString out = text.mid(begin, end - begin);
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

// The same in SQL, of the column or expression given for %1.
inline QString foldedSql(const QString &expression)
{
    return QStringLiteral("lower(trim(%1))").arg(expression);
}

}
