/*
 * Holds the text of a protocol box, plain and rich, and turns changes of it into dated deltas. The
 * content setters first secure the old text, then store the new one and report the box to
 * ProtocolChangeTracker, whose recordPendingChanges() later calls RecordChange() to add the delta.
 * For reading, textView() copies the fields into a plain view, on which the rules for text,
 * emptiness and style work without knowing the record. What is needed only during a run, such as
 * the text last compared and the last record date, sits in Extra, made on first use.
 */
#include "model/ProtocolItem.h"

#include "model/Client.h"
#include "model/CoreDataManager.h"
#include "model/DatedDiff.h"
#include "model/ProtocolChangeTracker.h"
#include "model/Session.h"
#include "model/Settings.h"
#include "model/Therapist.h"
#include "model/TherapistManager.h"
#include "protocols/ProtocolElementStyle.h"
#include "protocols/ProtocolItemText.h"
#include "protocols/ProtocolManager.h"
#include "protocols/QUELBSpecific.h"
#include "protocols/SessionTemplateLibrary.h"
#include "protocols/TextDiff.h"
#include "store/Context.h"
#include "store/ModelDescription.h"

#include <QTextDocument>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

// bool_ and datedDiffs are not stored but computed from content and changes; affects() ties them
// to the fields they come from.
std::unique_ptr<store::EntityDescription> ProtocolItem::describe()
{
    return store::EntityBuilder(entityName())
        .add(Keys::content)
        .add(Keys::attributedContent)
        .add(Keys::header)
        .add(Keys::style)
        .add(Keys::xmlElementId)
        .add(Keys::clientProtocolItems)
        .add(Keys::shortProtocolSession)
        .add(Keys::longProtocolSession)
        .add(Keys::changes)
        .affects({Keys::content}, Keys::bool_)
        .affects({Keys::changes}, Keys::datedDiffs)
        .record<ProtocolItem>()
        .build();
}

// One of three possible owners: the tracker asks for the two sessions first and takes this client
// only when neither is set.
Client *ProtocolItem::clientProtocolItems() const
{
    return toOne(Keys::clientProtocolItems);
}

void ProtocolItem::setClientProtocolItems(Client *v)
{
    set(Keys::clientProtocolItems, v);
}

Session *ProtocolItem::shortProtocolSession() const
{
    return toOne(Keys::shortProtocolSession);
}

void ProtocolItem::setShortProtocolSession(Session *v)
{
    set(Keys::shortProtocolSession, v);
}

Session *ProtocolItem::longProtocolSession() const
{
    return toOne(Keys::longProtocolSession);
}

void ProtocolItem::setLongProtocolSession(Session *v)
{
    set(Keys::longProtocolSession, v);
}

QList<DatedDiff *> ProtocolItem::changes() const
{
    return toMany(Keys::changes);
}

void ProtocolItem::setChanges(const QList<DatedDiff *> &v)
{
    set(Keys::changes, v);
}

void ProtocolItem::setContent(const QString &v)
{
    // Null and empty strings compare equal in Qt, so nullness is compared as well: currentText()
    // falls back to the rich text only when the content is null.
    if (const QString current = content(); v == current && v.isNull() == current.isNull())
        return;
    // Has to come before set(), while the old text can still be read.
    ensureBaseline();
    set(Keys::content, v);
    ProtocolChangeTracker::shared().itemChanged(this);
}

std::optional<RichText> ProtocolItem::attributedContent() const
{
    const QVariant v = value(Keys::attributedContent);
    // An unset field holds another type and gives no value, rather than an empty rich text.
    if (v.metaType() != QMetaType::fromType<RichText>())
        return std::nullopt;
    return v.value<RichText>();
}

void ProtocolItem::setAttributedContent(const std::optional<RichText> &v)
{
    // Called before the rich text is replaced: with null content the old text is read from it, and
    // setContent() would come too late.
    ensureBaseline();
    // Read only on removal, to tell whether the content was a mere copy. Rich text "abc" with
    // content "abc" clears both; content "abd" stays.
    const std::optional<RichText> before = v ? std::nullopt : attributedContent();
    set(Keys::attributedContent, v ? QVariant::fromValue(*v) : QVariant());
    if (v)
        setContent(v->string());
    else if (before && content() == before->string())
        // The content was only the removed rich text's string; left behind,
        // documents would show it again.
        setContent(QString());
    // setContent() returns early when the string is the same, as after a change of formatting, or
    // may not be called at all, so the box is reported here too.
    ProtocolChangeTracker::shared().itemChanged(this);
}

// The content wins even when empty; the rich text counts only when the content is null.
std::optional<QString> ProtocolItem::currentText() const
{
    if (const QString c = content(); !c.isNull())
        return c;
    if (const auto rich = attributedContent())
        return rich->string();
    return std::nullopt;
}

// Records the text a stored box had before its first edit. A newly inserted box has no earlier
// text to save.
void ProtocolItem::ensureBaseline()
{
    if (!hasBaseline() && !isInserted())
        RecordChange();
}

// Made on demand even from const methods, so boxes that are merely listed carry no extra state.
ProtocolItem::Extra &ProtocolItem::extra() const
{
    if (!m_extra)
        m_extra = std::make_unique<Extra>();
    return *m_extra;
}

// Compares the current text with the one last known and adds a delta if NextChange() gives one. A
// box with neither content nor rich text gets no entry.
void ProtocolItem::RecordChange()
{
    const auto text = currentText();
    if (!text)
        return;
    auto &oldContent = extra().oldContent;
    std::optional<QString> historyText;
    if (!oldContent) {
        // Once per item and run: what the history holds, which the stored
        // text may have left behind when the program ended before a tick.
        const QList<DatedDiff *> history = datedDiffs();
        // Without any history historyText stays unset, which tells "nothing recorded" from
        // "recorded as empty".
        if (!history.isEmpty()) {
            QStringList deltas;
            deltas.reserve(history.size());
            for (const DatedDiff *d : history)
                deltas.append(d->crushedDiffv2());
            // The deltas build on each other, so they are replayed in the date order datedDiffs()
            // gives.
            historyText = TextDiff::ReplayedText(deltas);
        }
    }
    const auto delta = ProtocolItemRules::NextChange(oldContent, text, historyText);
    // The date is drawn only when there is a delta, so a tick without change does not move the
    // last record date.
    if (delta)
        addToMany(Keys::changes, DatedDiff::create(*delta, nextRecordDate()));
}

QDateTime ProtocolItem::nextRecordDate() const
{
    // The history is replayed in date order: a clock set back, or two
    // records within one millisecond, must not put a record before the one
    // it was measured from.
    QDateTime &last = extra().lastRecordDate;
    // The stored dates are searched only until a last one is known; invalid dates are passed over.
    // With none found, the first record takes the clock's time.
    if (!last.isValid())
        for (const DatedDiff *d : changes())
            if (d->diffDatev2().isValid() && (!last.isValid() || d->diffDatev2() > last))
                last = d->diffDatev2();
    QDateTime date = QDateTime::currentDateTime();
    // Three records at millisecond 500 get 500, 501 and 502; with the clock set back, the next one
    // still lands one millisecond after the last.
    if (last.isValid() && date <= last)
        date = last.addMSecs(1);
    last = date;
    return date;
}

namespace {

// The stored style is kept as the element of a template file.
std::optional<QString> storedStyleType(const QByteArray &style)
{
    if (style.isEmpty())
        return std::nullopt;
    QXmlStreamReader xml(style);
    // atEnd() also turns true on a parse error, so broken XML ends the loop and gives no type.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            const auto type = xml.attributes().value(QStringLiteral("type"));
            // The first element decides, with or without a type; nested ones are not looked at.
            return type.isNull() ? std::nullopt : std::optional<QString>(type.toString());
        }
    }
    return std::nullopt;
}

// Null when no therapist is current or it has no settings. The library belongs to the settings,
// not to the caller.
const SessionTemplateLibrary *currentLibrary()
{
    const Therapist *t = TherapistManager::currentTherapist;
    const Settings *settings = t ? t->settings() : nullptr;
    return settings ? &settings->templateLibrary() : nullptr;
}

// Only null becomes "no value"; an empty string stays a text.
std::optional<QString> optionalString(const QString &s)
{
    return s.isNull() ? std::nullopt : std::optional<QString>(s);
}

// The text views of a list of items with the documents their rich texts live in.
struct TextViews
{
    // Held by pointer so that a document keeps its address while the vector grows: the views point
    // to them and must not outlive this struct.
    std::vector<std::unique_ptr<QTextDocument>> documents;
    QList<ProtocolItemText> views;

    explicit TextViews(const QList<ProtocolItem *> &items)
    {
        views.reserve(items.size());
        // The views keep the order of the items, so an index in one fits the other. Items must not
        // be null here.
        for (const ProtocolItem *item : items) {
            documents.push_back(std::make_unique<QTextDocument>());
            views.append(item->textView(*documents.back()));
        }
    }
};

}

// Returns the box with the style's id as it is, or inserts a new one filled from the style. A new
// box has no owner yet; until it gets one, the tracker keeps it pending and records nothing. The
// user-data store must be open.
ProtocolItem *ProtocolItem::create(const QList<ProtocolItem *> &protocols, const ProtocolElementStyle &style)
{
    // A style without id finds the box without id, so calling again makes no second one.
    const QString id = style.id().value_or(QString());
    for (ProtocolItem *item : protocols)
        if (item && item->xmlElementId() == id)
            return item;
    auto *item = CoreDataManager::shared().contextUserData()->insert<ProtocolItem>();
    if (style.id())
        item->setXmlElementId(*style.id());
    if (style.header())
        item->setHeader(*style.header());
    const ProtocolItemRules::InitialContent initial = ProtocolItemRules::InitialContentFor(style);
    // The rich text goes first because setting it also sets the plain content.
    if (initial.attributedContent)
        item->setAttributedContent(RichText::fromDocument(*initial.attributedContent));
    else if (initial.content)
        item->setContent(*initial.content);
    return item;
}

bool ProtocolItem::bool_() const
{
    return ProtocolItemRules::BoolFromContent(optionalString(content()));
}

// Goes through setContent(), so a ticked box gets a history like any text.
void ProtocolItem::setBool_(bool v)
{
    setContent(ProtocolItemRules::ContentFromBool(v));
}

QList<DatedDiff *> ProtocolItem::datedDiffs() const
{
    QList<DatedDiff *> list = changes();
    // Sorts the copy, not the relation. Being stable, it leaves entries with equal dates in the
    // order they came.
    std::stable_sort(list.begin(), list.end(),
                     [](const DatedDiff *a, const DatedDiff *b) { return a->diffDatev2() < b->diffDatev2(); });
    return list;
}

std::shared_ptr<ProtocolElementStyle> ProtocolItem::currentStyle() const
{
    auto &style = extra().currentStyle;
    // Looked up once per item; that no style was found is remembered as well.
    if (!style)
        style = GetStyle(optionalString(xmlElementId()));
    return *style;
}

std::optional<QString> ProtocolItem::GetText() const
{
    QTextDocument document;
    return ProtocolItemRules::GetText(textView(document));
}

std::optional<QString> ProtocolItem::GetTextWithChildren(const QList<ProtocolItem *> &items) const
{
    const TextViews list(items);
    const qsizetype self = items.indexOf(const_cast<ProtocolItem *>(this));
    // A box in the list uses the view already built for it; any other gets one of its own. The
    // cast only matches the list's pointer type and changes nothing.
    if (self >= 0)
        return ProtocolManager::GetTextWithChildren(currentLibrary(), list.views.at(self), list.views);
    QTextDocument document;
    return ProtocolManager::GetTextWithChildren(currentLibrary(), textView(document), list.views);
}

bool ProtocolItem::IsEmpty() const
{
    QTextDocument document;
    // The style may be null. The shared pointer lives until the call returns, so the raw one stays
    // valid during it.
    return ProtocolItemRules::IsEmpty(textView(document), currentStyle().get());
}

std::shared_ptr<ProtocolElementStyle> ProtocolItem::GetStyle(const std::optional<QString> &xmlElementId)
{
    return ProtocolManager::GetStyle(currentLibrary(), xmlElementId);
}

QList<QTextDocumentFragment> ProtocolItem::CreateAttributedContent(const QList<ProtocolItem *> &items)
{
    const TextViews list(items);
    return ProtocolManager::CreateAttributedContent(currentLibrary(), list.views);
}

// Null fields stay unset in the view instead of turning into empty texts. The document is filled
// only when there is rich text; the view then points to it, so the caller must keep it alive as
// long as the view.
ProtocolItemText ProtocolItem::textView(QTextDocument &document) const
{
    ProtocolItemText view;
    view.storedStyleType = storedStyleType(style());
    const QString id = xmlElementId();
    const QString head = header();
    const QString c = content();
    if (!id.isNull())
        view.xmlElementId = id;
    if (!head.isNull())
        view.header = head;
    if (!c.isNull())
        view.content = c;
    if (const auto rich = attributedContent()) {
        rich->toDocument(document);
        view.attributedContent = &document;
    }
    return view;
}

std::optional<QString> ProtocolItem::cleanText() const
{
    QTextDocument document;
    return QUELBSpecific::CleanText(textView(document));
}

// A new box is pending from the start, even if no setter is ever called. If it has no text when
// its turn comes, RecordChange() adds nothing and the tracker lets it go.
void ProtocolItem::awakeFromInsert()
{
    ProtocolChangeTracker::shared().itemChanged(this);
}
