// Answers of the cash register, decoded and encoded again.
#include "FuzzMain.h"

#include <brunnelhaven/ResponseRecords.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

// Parses the input as JSON and offers the same object to three kinds of response record, made anew
// for each input; an array such as [1] ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(fuzzBytes(data, size));
    if (!document.isObject())
        return 0;
    const std::unique_ptr<ResponseRecord> records[] = {std::make_unique<HelloCashCreateInvoiceResponseData>(),
                                                       std::make_unique<HelloCashCancelInvoiceResponseData>(),
                                                       std::make_unique<HelloCashGetPdfInvoicesResponseData>()};
    for (const auto &record : records) {
        QString error;
        // Only a record that decoded is encoded, so Encode never runs on one whose Decode reported
        // failure.
        if (record->Decode(document.object(), &error))
            record->Encode();
    }
    return 0;
}
