/*
 * Sorts a copy of the template list for display, and changes a group's boxes by copying its list,
 * editing the copy and handing it back through the group's setter. The list passed for sorting
 * keeps its order, but its templates are shared with the result.
 */
#include "protocols/SessionTemplateEditing.h"

#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolStyleGroup.h"
#include "protocols/Template.h"
#include "shell/GeneralHelpers.h"

#include <QCollator>

#include <algorithm>

namespace SessionTemplateEditing {

QList<std::shared_ptr<Template>> sortedByPosition(const QList<std::shared_ptr<Template>> &templates)
{
    QCollator collator;
    collator.setNumericMode(true);
    QList<std::shared_ptr<Template>> sorted = templates;
    std::stable_sort(sorted.begin(), sorted.end(), [&collator](const auto &a, const auto &b) {
        const auto &pa = a->position();
        const auto &pb = b->position();
        // Two templates without a position compare as equal, which keeps this a strict weak
        // ordering as std::stable_sort requires: "10", none, "2" becomes "2", "10", none.
        if (!pa || !pb)
            return pa.has_value() && !pb.has_value();
        return collator.compare(*pa, *pb) < 0;
    });
    return sorted;
}

std::shared_ptr<ProtocolElementStyle> addBox(ProtocolStyleGroup &group)
{
    auto style = std::make_shared<ProtocolElementStyle>(QStringLiteral("Protocol"), QStringLiteral("Neue Überschrift"),
                                                        GetRandomString(25), QStringLiteral("MultilineTextBox"));
    style->setHeight(200);
    style->setWidthPercentage(1.0 / 3.0);
    auto styles = group.protocolElementStyles();
    styles.append(style);
    group.setProtocolElementStyles(styles);
    return style;
}

bool removeBox(ProtocolStyleGroup &group, const ProtocolElementStyle *style)
{
    auto styles = group.protocolElementStyles();
    // Compares addresses, not ids. After the erase `style` may dangle unless someone else still
    // holds the box.
    const auto it = std::find_if(styles.begin(), styles.end(), [style](const auto &s) { return s.get() == style; });
    if (it == styles.end())
        return false;
    styles.erase(it);
    group.setProtocolElementStyles(styles);
    return true;
}

} // namespace SessionTemplateEditing
