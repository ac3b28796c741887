#pragma once
// The safety archives kept in the save folder's "TempBackups" after a
// password change. Such an archive holds the store (its values) and the
// document image under the data key of the moment it was written, and is
// itself locked with it: a new data key must reach them too, or the archive
// a message sent the user to could never be opened again.

#include <QString>

#include <functional>

class SafetyArchives
{
public:
    using Progress = std::function<void(const QString &text)>;

    // Rewrites every archive of the folder that opens with `oldKey` (or, as
    // written by older versions, with the safety-backup password) under
    // `newKey`: the archive's password, the store's values and the image's
    // key. Each archive is replaced only when its new form is complete; one
    // that opens with `newKey` already is done. Failures are logged and
    // leave that archive as it was: a kept archive must not hold up the
    // change of the data themselves.
    static void rekey(const QString &folder, const QString &oldKey, const QString &newKey,
                      const Progress &progress = {});
};
