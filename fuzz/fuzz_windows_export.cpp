// The records of the Windows edition's archive ("Therapist.data",
// "ClientData.data") and the texts of their fields that become names and
// numbers.
#include "FuzzMain.h"

#include "backup/WindowsExportDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    QString error;
    WindowsExport::decodeTherapist(bytes, &error);
    WindowsExport::decodeClient(bytes, &error);
    const QString text = QString::fromUtf8(bytes);
    WindowsExport::recordingFileName(text);
    WindowsExport::durationSeconds(text);
    return 0;
}
