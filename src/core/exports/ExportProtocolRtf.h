#pragma once
// The rich text of a list of protocol boxes as the protocol export and the
// client placeholders of the documents print it.

#include "model/RichText.h"

#include <QList>

class ProtocolItem;

class ExportProtocolRtf
{
public:
    // Box by box: a group heading (bold) only once a box below it holds
    // something, then each filled box's header, ":" and its value; check
    // boxes as "ja" or "nein"; "Filter" boxes never.
    static RichText CreateAttributedProtocol(const QList<ProtocolItem *> &items);
};
