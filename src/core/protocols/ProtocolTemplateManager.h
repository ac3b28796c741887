#pragma once
// Keeps the session templates of the therapist's template folder: puts the
// templates the program ships into it, reads them into memory after login and
// writes edited ones back to their own files.

#include <QString>

#include <optional>

class Template;
struct SessionTemplateLibrary;

class ProtocolTemplateManager
{
public:
    // The template that lays out a client's anamnesis is found by this name.
    static const QString AnamneseName;
    static const QString ResourceFolder;

    // savePath/SessionTemplate, created when missing; none without a save folder.
    static std::optional<QString> SessionTemplateFolder(const std::optional<QString> &savePath);

    // Copies the default session template once, and refreshes "QUELBv5.xml"
    // and "Anamnese.xml" from the program's own copies on every call.
    static void CreateLocalFiles(const std::optional<QString> &savePath);

    // Rebuilds the session template list from the template folder. The
    // anamnesis template is only replaced when the folder holds one.
    static void Import(const std::optional<QString> &savePath, SessionTemplateLibrary &library);

    // Writes an editable template back to the file it was read from; false
    // (logged) when the file could not be written. Other templates are left.
    static bool Save(Template &sessionTemplate);
};
