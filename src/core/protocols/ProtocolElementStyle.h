#pragma once
// One protocol box of a session template: its kind, size, heading, default
// content, tool tip and choices. Protocol items refer to it by `id`.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTextDocument;

class ProtocolElementStyle : public QObject
{
    Q_OBJECT

public:
    // Defaults for reading; the XML reader fills the fields.
    ProtocolElementStyle();
    ProtocolElementStyle(const QString &nodeName, const QString &header, const QString &id, const QString &type);
    ~ProtocolElementStyle() override;

    static const QMap<QString, double> &DefaultHeightTable();
    // The height a style of this type gets when its file gives none.
    static double DefaultHeightFor(const std::optional<QString> &type);

    const std::optional<QString> &nodeName() const { return m_nodeName; }
    void setNodeName(const std::optional<QString> &value) { m_nodeName = value; }

    const std::optional<QString> &id() const { return m_id; }
    void setId(const std::optional<QString> &value);
    const std::optional<QString> &type() const { return m_type; }
    void setType(const std::optional<QString> &value);
    const std::optional<QString> &header() const { return m_header; }
    void setHeader(const std::optional<QString> &value);
    const std::optional<QString> &content() const { return m_content; }
    void setContent(const std::optional<QString> &value);
    const QStringList &items() const { return m_items; }
    void setItems(const QStringList &value);
    std::optional<int> fontSize() const { return m_fontSize; }
    void setFontSize(std::optional<int> value);

    // Fraction of the row width (1.0 = whole row), despite the name.
    std::optional<double> widthPercentage() const { return m_widthPercentage; }
    void setWidthPercentage(std::optional<double> value);
    std::optional<double> height() const { return m_height; }
    void setHeight(std::optional<double> value);
    double marginTop() const { return m_marginTop; }
    void setMarginTop(double value);
    const QMap<QString, double> &defaultHeight() const { return m_defaultHeight; }
    // A style without height takes the default of its type.
    void ApplyDefaultHeight();

    // Base64 of UTF-8, as stored.
    const std::optional<QString> &toolTip() const { return m_toolTip; }
    void setToolTip(const std::optional<QString> &value);
    std::optional<QString> toolTipString() const;
    // None leaves the tool tip as it is.
    void setToolTipString(const std::optional<QString> &text);

    // Base64 of RTF, as stored.
    const std::optional<QString> &attributedContent() const { return m_attributedContent; }
    void setAttributedContent(const std::optional<QString> &value);
    // None when there is no rich text or it cannot be read.
    std::unique_ptr<QTextDocument> attributedContentString() const;
    // Null leaves the rich text as it is.
    void setAttributedContentString(const QTextDocument *document);
    // Plain string of attributedContentString(), kept until the rich text changes.
    std::optional<QString> attributedContentPlainText() const;

    // Every field but the in-memory default-height table is equal.
    bool SameAs(const ProtocolElementStyle &other) const;

Q_SIGNALS:
    void idChanged();
    void typeChanged();
    void headerChanged();
    void contentChanged();
    void itemsChanged();
    void fontSizeChanged();
    void toolTipChanged();
    void attributedContentChanged();
    void layoutChanged();

private:
    std::optional<QString> m_nodeName;
    std::optional<QString> m_id;
    std::optional<QString> m_type;
    std::optional<double> m_widthPercentage;
    std::optional<double> m_height;
    double m_marginTop = 0;
    std::optional<QString> m_header;
    std::optional<int> m_fontSize;
    std::optional<QString> m_toolTip;
    std::optional<QString> m_attributedContent;
    std::optional<QString> m_content;
    QStringList m_items;
    QMap<QString, double> m_defaultHeight;

    mutable bool m_plainTextCached = false;
    mutable std::optional<QString> m_plainTextCache;
};
