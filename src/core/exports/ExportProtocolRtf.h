#pragma once
// The rich text of a list of protocol boxes as the protocol export and the
// client placeholders of the documents print it.

#include "exports/GeneralExportBaseObject.h"
#include "model/RichText.h"

#include <QDateTime>
#include <QList>

class Client;
class GeneralExportConfig;
class ProtocolItem;

// The written record of clients as RTF documents word processors open: per
// client a folder with "Anamnese.rtf" and one document per session of the
// period holding its short and long protocol.
class ExportProtocolRtf : public GeneralExportBaseObject
{
public:
    // The period includes both ends.
    ExportProtocolRtf(const QList<Client *> &clients, const GeneralExportConfig &config, const QDateTime &from,
                      const QDateTime &to);

    QList<Client *> clients;
    QDateTime from;
    QDateTime to;

    // Writes the folders; documents that cannot be written are left out.
    std::optional<QUrl> Export() override;

    // Box by box: a group heading (bold) only once a box below it holds
    // something, then each filled box's header, ":" and its value; check
    // boxes as "ja" or "nein"; "Filter" boxes never.
    static RichText CreateAttributedProtocol(const QList<ProtocolItem *> &items);
};
