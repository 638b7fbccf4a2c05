#pragma once

#include "Exam/Exam.h"

#include <QString>
#include <optional>

// What a sheet code says: which test, version and page a printed sheet is, whether it
// is the answer-key sheet, and the layout it was printed for.
struct SheetIdentity {
    QString examCode;  // the test code, 8 characters
    int version = 0;   // 0 = A … 3 = D
    int page = 1;      // sheet page, from 1
    LayoutSignature signature;
    bool isKey = false;

    // The identity of a printed page of a test.
    static SheetIdentity of(const Exam& exam, int version, int page, bool isKey);

    // The text the QR symbol carries: "OV1|<code>|<letter>|<page>|<questions>|<choices>|
    // <digits>|<L or A>", with a ninth field "K" on the answer-key sheet.
    QString payload() const;

    friend bool operator==(const SheetIdentity&, const SheetIdentity&) = default;
};

// Reads a scanned payload strictly; none when any rule fails (the reason is not told).
std::optional<SheetIdentity> parseSheetPayload(const QString& text);

Json::Value toJson(const SheetIdentity& identity);
void fromJson(const Json::Value& value, SheetIdentity& identity);
