#pragma once

#include <QUrl>

#include <memory>

namespace xlsx { class Workbook; }

class ExcelImporter
{
public:
    // The workbook at a file address or a "qrc:" resource; null when nothing
    // is there or it is no workbook (the reason goes to the error log).
    static std::unique_ptr<xlsx::Workbook> Open(const QUrl &url);
    // The local path or resource path (":/…") of an address.
    static QString pathOf(const QUrl &url);
};
