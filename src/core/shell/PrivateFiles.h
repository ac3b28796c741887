#pragma once
// Client data is for the logged-in account alone: what the program makes is
// made private (folders 0700, files 0600) whatever umask it was started with,
// and what an older version left readable to others is tightened at start.

#include <QString>

#include <sys/types.h>

namespace PrivateFiles {

// Sets the process umask to 077 and tightens the program's folders (the data
// folder with both stores, ~/.Sorvalin). Called once at the start of main.
void protectProgramFiles();

// Folders below `path` (and itself) and their files lose every right of
// others; the owner's are left as they are. Symbolic links are left alone
// and never followed.
void tighten(const QString &path);

// Makes `path` and the folders missing above it, each 0700.
bool makePrivateFolder(const QString &path);

// Creates an empty file 0600 when none exists, so that a database opened on
// it (and its -wal and -shm files, which take its mode) stays private.
bool createPrivateFile(const QString &path);

// The umask the user started the program with, in force while a desktop
// program (file viewer, mail program) is launched, so that it does not make
// the user's own files private.
class UserUmask
{
public:
    UserUmask();
    ~UserUmask();
    UserUmask(const UserUmask &) = delete;
    UserUmask &operator=(const UserUmask &) = delete;

private:
    mode_t m_program;
};

}
