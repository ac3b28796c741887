#pragma once
// Brings data written by older program versions up to date, once per program
// update, right after login. Each step acts only on records below its data
// version (and then raises it) or on data still in an old form, so a second
// run over converted data changes nothing.
//
// Every step is its own transaction: it saves its changes together with the
// versions it raises. A step that fails (a save, a fetch or its file work) is
// undone, the records it left below its version are held back from the
// later steps of this run, and the program version is not recorded, so the
// next login runs the ladder again.

#include <QString>

#include <functional>
#include <optional>
#include <utility>

enum class NameSplitMode { wholeAsFirstName, firstLast, lastFirst };

class VersionUpdater
{
public:
    void updateAll();

    // (first name, last name) of a name written in one field.
    static std::pair<std::optional<QString>, std::optional<QString>> SplitName(NameSplitMode mode,
                                                                               const std::optional<QString> &fullName);

    // Tests make a step fail: called with the step's number before the
    // step saves; returning true makes the save of that step fail.
    static inline std::function<bool(int step)> failStepSave;
    // Tests make a copy of an old image's content fail: called with the
    // source and target folder; returning true fails that copy.
    static inline std::function<bool(const QString &from, const QString &to)> failImageCopy;
};
