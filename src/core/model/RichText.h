#pragma once
// Rich text as a value: the text with its character and paragraph formats.
// Records keep it in attributes; it converts to and from QTextDocument and
// has a versioned, lossless byte form for storage.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <optional>

class QTextDocument;

class RichText
{
public:
    struct Run
    {
        int start = 0;
        int length = 0;
        QTextCharFormat format;
        bool operator==(const Run &o) const = default;
    };

    RichText() = default;
    // Plain text without formats.
    static RichText fromPlainText(const QString &text);
    static RichText fromDocument(const QTextDocument &document);
    void toDocument(QTextDocument &document) const;

    const QString &string() const { return m_text; }
    const QList<Run> &runs() const { return m_runs; }
    // One format per paragraph (the text split at '\n').
    const QList<QTextBlockFormat> &blockFormats() const { return m_blocks; }
    bool isEmpty() const { return m_text.isEmpty(); }

    QByteArray serialize() const;
    static std::optional<RichText> deserialize(const QByteArray &bytes);

    bool operator==(const RichText &o) const
    {
        return m_text == o.m_text && m_runs == o.m_runs && m_blocks == o.m_blocks;
    }

private:
    QString m_text;
    QList<Run> m_runs;
    QList<QTextBlockFormat> m_blocks;
};

Q_DECLARE_METATYPE(RichText)
