/*
 * Turns a printed page's identity into the text its sheet code carries, reads such text back, and
 * converts the identity to and from JSON. payload() writes the fields in a fixed order and
 * parseSheetPayload() takes them by position, so a change to one needs the same change in the
 * other. The renderer parses each payload it has just built and draws no page unless the result
 * equals the identity it began with. The JSON pair goes by field names instead.
 */
#include "SheetIdentity.h"

#include "Support/Text.h"

#include <QStringList>

SheetIdentity SheetIdentity::of(const Exam& exam, int version, int page, bool isKey)
{
    return SheetIdentity{exam.shortCode(), version, page, exam.signature(), isKey};
}

QString SheetIdentity::payload() const
{
    // Version 1, page 2 of a 150-question test with 5 choices, 6 ID digits and Letter paper gives
    // OV1|<code>|B|2|150|5|6|L.
    QStringList fields{QStringLiteral("OV1"),
                       examCode,
                       Choices::letter(version),
                       QString::number(page),
                       QString::number(signature.questionCount),
                       QString::number(signature.choiceCount),
                       QString::number(signature.idDigits),
                       signature.paper == Paper::a4 ? QStringLiteral("A") : QStringLiteral("L")};
    if (isKey)
        fields << QStringLiteral("K");
    return fields.join(QLatin1Char('|'));
}

namespace {

// An optional sign, then one or more ASCII digits, within 64 bits.
std::optional<long long> parseWholeNumber(const QString& field)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < field.size() && (field.at(i) == QLatin1Char('+') || field.at(i) == QLatin1Char('-'))) {
        negative = field.at(i) == QLatin1Char('-');
        ++i;
    }
    // Catches both an empty field and a lone sign.
    if (i == field.size())
        return std::nullopt;
    unsigned long long magnitude = 0;
    for (; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c.unicode() - '0');
        // Tested before multiplying, so the product cannot wrap. The limit is 2^63: after
        // 922337203685477580 a digit 8 still fits, while a digit 9 lowers the bound to
        // 922337203685477579 and is refused.
        if (magnitude > (9223372036854775808ULL - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude > 9223372036854775807ULL)
        return std::nullopt;
    // The negation is done unsigned because a magnitude of 2^63 fits long long only as a negative
    // number.
    return negative ? static_cast<long long>(0 - magnitude) : static_cast<long long>(magnitude);
}

} // namespace

std::optional<SheetIdentity> parseSheetPayload(const QString& text)
{
    // Empty parts must be kept: dropping one would shift the later fields to wrong positions.
    const QStringList fields = Text::trimmed(text).split(QLatin1Char('|'), Qt::KeepEmptyParts);
    const bool key = fields.size() == 9 && fields[8] == QLatin1String("K");
    if (fields.size() != 8 && !key)
        return std::nullopt;
    if (fields[0] != QLatin1String("OV1"))
        return std::nullopt;
    // The code is taken over unchanged; its length is counted in characters.
    if (Text::characterCount(fields[1]) != 8)
        return std::nullopt;
    // front() below needs at least one character.
    if (fields[2].isEmpty())
        return std::nullopt;
    const std::optional<int> version = Choices::index(Text::characters(fields[2]).front());
    if (!version || *version > 3)
        return std::nullopt;
    long long numbers[4];
    for (int i = 0; i < 4; ++i) {
        const auto n = parseWholeNumber(fields[3 + i]);
        if (!n)
            return std::nullopt;
        numbers[i] = *n;
    }
    std::optional<Paper> paper;
    if (fields[7] == QLatin1String("L"))
        paper = Paper::letter;
    else if (fields[7] == QLatin1String("A"))
        paper = Paper::a4;
    else
        return std::nullopt;
    const long long page = numbers[0], questions = numbers[1], choices = numbers[2], digits = numbers[3];
    // The ranges are checked on the 64-bit values, before the casts to int could cut them. The
    // page limit rounds up: 100 questions allow page 1 only, 101 allow pages 1 and 2.
    if (questions < 1 || questions > Exam::maxQuestions || choices < Exam::minChoices || choices > Exam::maxChoices
        || digits < 0 || digits > Exam::maxIDDigits || page < 1 || page > (questions + 99) / 100)
        return std::nullopt;
    return SheetIdentity{fields[1], *version, static_cast<int>(page),
                         LayoutSignature{static_cast<int>(questions), static_cast<int>(choices),
                                         static_cast<int>(digits), *paper},
                         key};
}

Json::Value toJson(const SheetIdentity& identity)
{
    return Json::Value{{"examCode", Json::string(identity.examCode)},
                       {"version", identity.version},
                       {"page", identity.page},
                       {"signature", toJson(identity.signature)},
                       {"isKey", identity.isKey}};
}

void fromJson(const Json::Value& value, SheetIdentity& identity)
{
    identity.examCode = Json::toString(Json::required(value, "examCode"));
    identity.version = Json::toInt(Json::required(value, "version"));
    identity.page = Json::toInt(Json::required(value, "page"));
    fromJson(Json::required(value, "signature"), identity.signature);
    // Unlike the other fields this one may be absent, which reads as a sheet that is not the key.
    const Json::Value* isKey = Json::optional(value, "isKey");
    identity.isKey = isKey ? Json::toBool(*isKey) : false;
}
