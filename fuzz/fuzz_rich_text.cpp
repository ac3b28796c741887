// Stored rich text: read, shown in a document, written back.
#include "FuzzMain.h"

#include "model/RichText.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const auto text = RichText::deserialize(fuzzBytes(data, size))) {
        text->serialize();
        QTextDocument document;
        text->toDocument(document);
        RichText::fromDocument(document).serialize();
    }
    return 0;
}
