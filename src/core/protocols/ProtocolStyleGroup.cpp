/*
 * Stores a group's names and its ordered styles, and signals when the name or the style list is
 * set.
 */
#include "protocols/ProtocolStyleGroup.h"

#include "protocols/ProtocolElementStyle.h"

ProtocolStyleGroup::ProtocolStyleGroup() = default;
ProtocolStyleGroup::~ProtocolStyleGroup() = default;

void ProtocolStyleGroup::setName(const std::optional<QString> &value)
{
    if (m_name == value)
        return;
    m_name = value;
    Q_EMIT nameChanged();
}

void ProtocolStyleGroup::setProtocolElementStyles(const Styles &styles)
{
    m_styles = styles;
    Q_EMIT protocolElementStylesChanged();
}

bool ProtocolStyleGroup::SameAs(const ProtocolStyleGroup &other) const
{
    if (m_nodeName != other.m_nodeName || m_name != other.m_name || m_styles.size() != other.m_styles.size())
        return false;
    // The sizes are equal here, so one index fits both lists. The same styles in a different order
    // make the groups differ.
    for (qsizetype i = 0; i < m_styles.size(); ++i)
        if (!m_styles.at(i)->SameAs(*other.m_styles.at(i)))
            return false;
    return true;
}
