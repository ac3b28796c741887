#pragma once

#include <QString>

#include <optional>

struct ProtocolItemText;

// Removes the check-list marker lines ("[] …") and empty "Anmerkung:" labels
// of the QUELB protocol scheme from an item's rich text.
class QUELBSpecific
{
public:
    // None when the item has no rich text.
    static std::optional<QString> CleanText(const ProtocolItemText &item);
    static QString CleanPlainText(QString text);
};
