// Rich text of protocol boxes and templates, read and written again.
#include "FuzzMain.h"

#include "protocols/Rtf.h"

#include <QTextDocument>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (const auto document = Rtf::ReadRtf(fuzzBytes(data, size))) {
        Rtf::WriteRtf(*document);
        Rtf::PlainText(*document);
    }
    return 0;
}
