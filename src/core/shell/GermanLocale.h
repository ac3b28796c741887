#pragma once
// The program speaks German whatever the desktop's locale is: the dates and
// numbers it formats, and those Qt formats itself (the file dialog's dates
// and sizes follow the system locale, not the default one), and the texts of
// Qt's own dialogs.
namespace GermanLocale {

// Before the application object is made. The environment the programs
// started from here inherit stays the user's.
void use();
// Once the application object exists: Qt's own texts in German.
void installQtTranslations();

}
