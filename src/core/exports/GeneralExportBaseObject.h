#pragma once
// The base of everything an export writes into the folder the user chose:
// booking files, protocol folders, copies of invoice files and every Excel
// document.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class Client;

class GeneralExportBaseObject
{
public:
    virtual ~GeneralExportBaseObject();
    GeneralExportBaseObject(const GeneralExportBaseObject &) = delete;
    GeneralExportBaseObject &operator=(const GeneralExportBaseObject &) = delete;

    // The folder the object writes into.
    QUrl directory;
    // The file written in `directory`; none unless the kind sets one.
    std::optional<QString> fileName;
    // The paths of the files a kind that writes several could not write;
    // the run names them instead of the object's own file or folder.
    QStringList notWritten;
    // The reference numbers of the bookings a booking file holds without
    // their document, for want of an invoice file to give: nothing failed.
    QStringList withoutInvoice;
    // The reference numbers of the bills left out because they are still
    // being made (BillCreation::InProgress): not stored yet, such a number
    // may still be given to another bill.
    QStringList billsInProgress;
    // The errno of the last write of the object that the system refused; 0
    // when none was, or when the writer could not tell (the folder is asked
    // then). The run names what refused its files by it.
    int writeError = 0;

    // Writes the export; the file or folder written. Excel documents are
    // saved by their runner instead, so only the other kinds override it;
    // reaching this base version is a programming error.
    virtual std::optional<QUrl> Export();

    // A client's folder inside an export: its code name as one path
    // component, or "UnbekanntesProfil" without client or code name.
    static QString ClientFolderName(const Client *client);

protected:
    GeneralExportBaseObject(const QUrl &directory, const std::optional<QString> &fileName);
};
