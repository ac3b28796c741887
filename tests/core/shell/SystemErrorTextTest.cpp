/*
 * Checks that systemErrorText gives fixed German wording for the file errors in the table, and the
 * text of strerror, decoded from the local 8-bit encoding, for the two other numbers.
 */
#include "shell/SystemErrorText.h"

#include <QString>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

TEST(SystemErrorText, FileErrorsAreGermanAndOthersKeepTheCLibrarysText)
{
    const struct
    {
        int error;
        const char *text;
    } german[] = {
        {EACCES, "Keine Berechtigung"},
        {ENOENT, "Datei oder Ordner nicht vorhanden"},
        {EROFS, "Datenträger ist schreibgeschützt"},
        {ENOSPC, "Kein Platz auf dem Datenträger"},
        {EXDEV, "Nicht zwischen verschiedenen Datenträgern möglich"},
    };
    for (const auto &c : german)
        EXPECT_EQ(systemErrorText(c.error).toStdString(), c.text) << std::strerror(c.error);
    // Neither number is in the table above, so both have to come out exactly as strerror words
    // them.
    for (const int other : {ECHILD, 4711})
        EXPECT_EQ(systemErrorText(other), QString::fromLocal8Bit(std::strerror(other))) << other;
}
