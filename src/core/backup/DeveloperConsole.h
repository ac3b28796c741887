#pragma once
// The repairs and switches of the hidden developer console, for support
// work on a user's stored data. Each operation is one button or check box of
// the console window; the window hands in the texts of its fields.
//
// Operations on the practitioner's records do nothing while nobody is logged
// in. The dangerous ones ask for the console password first. Nothing here
// saves: the changes reach the store with the next autosave or at quitting,
// except the re-encryption, which saves as it goes.

#include <QString>

#include <functional>
#include <optional>

class DeveloperConsole
{
public:
    DeveloperConsole() = delete;

    // "Passwort?"; a cancelled dialog or another text shows "Nicht erlaubt".
    static bool AskConsolePassword();

    // Sets the gross amount to 0 on every transaction with this number.
    static void btnResetPassword(const QString &billCode);
    // Switching on needs the console password (values go to the store in
    // plain text); false then leaves the switch off. Switching off offers to
    // store every value encrypted again.
    static bool SaveCoreDataDecrypted(bool on);
    // Switching on needs the console password (undecryptable bytes would be
    // shown as text); false then leaves the switch off.
    static bool tryEncryptedAndNotEncryptedImport(bool on);
    static void saveAllCoreData();
    // The store folder, the temporary folder and ~/.Sorvalin in the file manager.
    static void openCoreDataPath();
    static void openTempPath();
    static void btnFilesOpenFolder();
    static void SetCashPaid(const QString &billCode);
    static void SetBankPaid(const QString &billCode);
    static void allSessionsToQUELBSystem();
    static void deleteRefNr(const QString &billCode);
    static void changeRefNr(const QString &source, const QString &target);
    static void refNr_Click();
    static void fixRefNr_Click();
    // Unpacks the chosen backup archive into "Backup" beside it and opens that folder.
    static void extractBackup(const QString &archivePath);
    static void compresImages();
    static void deleteRefOfSession(const QString &sessionName);
    static void demoMode(bool on);
    static void resetDemoMode();
    // The number of protocol boxes filled.
    static int restoreProtocols();
    static void requestCalendarAccess();

    static inline const QString quelbTemplateId = QStringLiteral("QUELBSessionv3");
    static inline const QString notAllowed = QStringLiteral("Nicht erlaubt");
};
