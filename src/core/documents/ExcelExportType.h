#pragma once
// The kinds of Excel documents; each has its own template folder and active
// template.

enum class ExcelExportType { Invoice, Shortprotocol, Longprotocol, Proof, Finance, FinanceOverview };
