#pragma once
// Default texts of new client data.

#include <QString>

class DefaultText
{
public:
    // The title of grade scale n: three named ones, then "Beurteilung n+1".
    static QString GetGradeTextTitle(int index);
};
