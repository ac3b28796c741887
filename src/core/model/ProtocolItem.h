#pragma once
// The stored content of one protocol box of a session or of a client's anamnesis.

#include "model/RichText.h"
#include "store/ManagedObject.h"

#include <QDateTime>
#include <QTextDocumentFragment>

#include <memory>
#include <optional>

namespace store { class EntityDescription; }
class Client;
class DatedDiff;
class ProtocolElementStyle;
class Session;
struct ProtocolItemText;
class QTextDocument;

class ProtocolItem : public store::ManagedObject
{
public:
    static QString entityName() { return QStringLiteral("ProtocolItem"); }
    static std::unique_ptr<store::EntityDescription> describe();

    // The stored values and relations, and the computed keys announced with them.
    struct Keys
    {
        static constexpr store::Attr<QString> content{u"content", store::Encrypted::String};
        static constexpr store::Attr<QVariant> attributedContent{u"attributedContent", store::Encrypted::AttributedString};
        static constexpr store::Attr<QString> header{u"header"};
        static constexpr store::Attr<QByteArray> style{u"style"};
        static constexpr store::Attr<QString> xmlElementId{u"xmlElementId"};
        static constexpr store::ToOne<Client> clientProtocolItems{u"clientProtocolItems", u"anamnesis", store::DeleteRule::Nullify};
        static constexpr store::ToOne<Session> shortProtocolSession{u"shortProtocolSession", u"shortProtocols", store::DeleteRule::Nullify};
        static constexpr store::ToOne<Session> longProtocolSession{u"longProtocolSession", u"longProtocols", store::DeleteRule::Nullify};
        static constexpr store::ToMany<DatedDiff> changes{u"changes", u"diffProtocolItem", store::DeleteRule::Cascade};
        static constexpr store::Key bool_{u"bool"};
        static constexpr store::Key datedDiffs{u"datedDiffs"};
    };

    QString content() const { return value(Keys::content); }
    void setContent(const QString &v);
    std::optional<RichText> attributedContent() const;
    // Also sets `content` to the plain text, which is what the history measures.
    void setAttributedContent(const std::optional<RichText> &v);
    QString header() const { return value(Keys::header); }
    void setHeader(const QString &v) { set(Keys::header, v); }
    QByteArray style() const { return value(Keys::style); }
    void setStyle(const QByteArray &v) { set(Keys::style, v); }
    QString xmlElementId() const { return value(Keys::xmlElementId); }
    void setXmlElementId(const QString &v) { set(Keys::xmlElementId, v); }

    Client *clientProtocolItems() const;
    void setClientProtocolItems(Client *v);
    Session *shortProtocolSession() const;
    void setShortProtocolSession(Session *v);
    Session *longProtocolSession() const;
    void setLongProtocolSession(Session *v);
    QList<DatedDiff *> changes() const;
    void setChanges(const QList<DatedDiff *> &v);

    // The box of `protocols` made for `style`, else a new one with the
    // style's heading and default content, in no list yet.
    static ProtocolItem *create(const QList<ProtocolItem *> &protocols, const ProtocolElementStyle &style);

    // The check-box value kept in `content` ("true"/"false"); `bool` itself is a keyword.
    bool bool_() const;
    void setBool_(bool v);
    // The history, oldest first.
    QList<DatedDiff *> datedDiffs() const;
    void setDatedDiffs(const QList<DatedDiff *> &v) { setChanges(v); }
    // The element style among the current templates, looked up once per object.
    std::shared_ptr<ProtocolElementStyle> currentStyle() const;

    // What documents read: the rich text's string, else `content`.
    std::optional<QString> GetText() const;
    // With the texts of the boxes of `items` that the style lists below it.
    std::optional<QString> GetTextWithChildren(const QList<ProtocolItem *> &items) const;
    // Nothing, the template default or "False".
    bool IsEmpty() const;

    // Among the current therapist's session templates, then the anamnesis template.
    static std::shared_ptr<ProtocolElementStyle> GetStyle(const std::optional<QString> &xmlElementId);
    // The boxes as lines of text for documents, headings only above boxes that hold something.
    static QList<QTextDocumentFragment> CreateAttributedContent(const QList<ProtocolItem *> &items);

    // The text the change history measures: `content`, else the rich text's string.
    std::optional<QString> currentText() const;
    // Records a change of the text since the last call as a dated delta.
    // The first call of a run also records a stored text that its history
    // does not hold yet.
    void RecordChange();
    bool hasBaseline() const { return m_extra && m_extra->oldContent.has_value(); }
    // Before the first edit after loading (and before the history is shown),
    // the history catches up with the stored text.
    void ensureBaseline();
    // The rich text as plain text without the protocol scheme's markers.
    std::optional<QString> cleanText() const;
    // What the protocol text rules read; `document` holds the rich text.
    ProtocolItemText textView(QTextDocument &document) const;

protected:
    void awakeFromInsert() override;

private:
    QDateTime nextRecordDate() const;

    // What only boxes being edited or shown need, kept apart: a practice
    // holds hundreds of thousands of boxes.
    struct Extra
    {
        std::optional<QString> oldContent;
        std::optional<std::shared_ptr<ProtocolElementStyle>> currentStyle;
        QDateTime lastRecordDate; // of the newest record, once looked up
    };
    Extra &extra() const;
    mutable std::unique_ptr<Extra> m_extra;
};
