// A session template as read from its XML file, and written back.
#include "FuzzMain.h"

#include "protocols/Template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    if (const auto t = Template::ReadXml(fuzzBytes(data, size), &error))
        t->WriteXml();
    return 0;
}
