#pragma once
// A practice's years as another calendar program exports them into one
// file: six appointments a working day from Monday 3 January 2022 on, 8:00
// to 13:50, in Vienna time with the file's own time zone; eight content
// lines and about 240 bytes each. The calendar tests and the benchmark read
// the same export. `detailed`: as programs that write more export it, with a
// place, a two-line note, a reminder and the usual stamps, about 570 bytes
// each (30,000 of them about 16.5 MiB).

#include <QByteArray>
#include <QDateTime>
#include <QString>

inline QByteArray practiceExport(int count, bool detailed = false)
{
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Andere Firma//Terminplaner 7.2//DE\r\n"
                     "BEGIN:VTIMEZONE\r\nTZID:Europe/Vienna\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
                     "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
                     "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\n"
                     "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                     "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    const QString form = QStringLiteral("yyyyMMdd'T'HHmmss");
    QDate day(2022, 1, 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 6 == 0)
            day = day.addDays(day.dayOfWeek() == 5 ? 3 : 1);
        const QDateTime start(day, QTime(8 + i % 6, 0));
        out += QStringLiteral("BEGIN:VEVENT\r\nUID:%1-7c1e-4b6e-be56@andere-firma.example\r\n"
                              "DTSTAMP:20240101T120000Z\r\nDTSTART;TZID=Europe/Vienna:%2\r\n"
                              "DTEND;TZID=Europe/Vienna:%3\r\nSUMMARY:Sitzung mit KL%4\r\n"
                              "CATEGORIES:Praxis,Einzel\r\n%5END:VEVENT\r\n")
                   .arg(i)
                   .arg(start.toString(form), start.addSecs(50 * 60).toString(form))
                   .arg(i % 40, 2, 10, QLatin1Char('0'))
                   .arg(detailed ? QStringLiteral(
                                       "CREATED:20231215T091500Z\r\nLAST-MODIFIED:20231215T091500Z\r\nSEQUENCE:0\r\n"
                                       "STATUS:CONFIRMED\r\n"
                                       "LOCATION:Praxis am Nebelweg 9\\, Raum %1\\, 1070 Wien\r\n"
                                       "DESCRIPTION:Bitte Überweisung und e-card mitbringen.\\nTermin bei Verhinderu\r\n"
                                       " ng bitte 24 Stunden vorher absagen.\r\n"
                                       "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Erinnerung\r\n"
                                       "TRIGGER:-PT15M\r\nEND:VALARM\r\n")
                                       .arg(1 + i % 3)
                                 : QString())
                   .toUtf8();
    }
    return out + "END:VCALENDAR\r\n";
}
