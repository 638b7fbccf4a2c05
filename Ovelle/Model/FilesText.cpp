// The texts of saving and printing that need no panel: the suggested file name and the
// report dates.
#include "Model/Files.h"

#include "Support/Text.h"

#include <QLocale>
#include <QStringView>
#include <unicode/udat.h>

#include <memory>

namespace Files {

namespace {

constexpr qsizetype maxNameCharacters = 120;
// The longest file name ext4, XFS and Btrfs accept, in bytes; a longer one makes the
// save fail after the user has chosen the place.
constexpr qsizetype maxNameBytes = 255;

// Line breaks that aren't control characters: a name is one line in a file manager.
bool isLineSeparator(char32_t c)
{
    return c == 0x2028 || c == 0x2029;
}

// Control characters (tabs and line feeds included) and line breaks taken out.
QString withoutControls(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control || isLineSeparator(c))
            continue;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept;
}

// Straight double quotes made typographic: an opening one at the start and after a space,
// a dash or an opening bracket, else a closing one. Qt's save dialog reads straight quotes
// as marks around several names, so a suggested Bio "Final" Scores.csv was saved as
// Final.csv.
QString withTypographicQuotes(const QString& text)
{
    QString made = text;
    for (qsizetype i = 0; i < made.size(); ++i) {
        if (made[i] != QLatin1Char('"'))
            continue;
        const QChar before = i > 0 ? made[i - 1] : QChar(QChar::Space);
        const bool opens = before.isSpace() || before.category() == QChar::Punctuation_Open
                           || before.category() == QChar::Punctuation_Dash || before == QChar(0x201C)
                           || before == QChar(0x2018);
        made[i] = opens ? QChar(0x201C) : QChar(0x201D);
    }
    return made;
}

// White space trimmed at both ends and dots dropped from the start, in any mix: ". .x"
// must not come out as a hidden ".x".
QString withoutLeadingDotsAndSpaces(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && (text[start].isSpace() || text[start] == QLatin1Char('.')))
        ++start;
    qsizetype end = text.size();
    while (end > start && text[end - 1].isSpace())
        --end;
    return text.mid(start, end - start);
}

} // namespace

QString preferredExtension(ContentType type)
{
    switch (type) {
    case ContentType::pdf:
        return QStringLiteral("pdf");
    case ContentType::commaSeparatedText:
        return QStringLiteral("csv");
    }
    return QStringLiteral("pdf");
}

QPageSize printPaper(Paper paper)
{
    return QPageSize(paper == Paper::a4 ? QPageSize::A4 : QPageSize::Letter);
}

const QStringList& scanSuffixes()
{
    static const QStringList suffixes{QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),
                                      QStringLiteral("jpeg"), QStringLiteral("heic"), QStringLiteral("heif"),
                                      QStringLiteral("tif"),  QStringLiteral("tiff")};
    return suffixes;
}

QString scanNameFilter()
{
    QStringList patterns;
    for (const QString& suffix : scanSuffixes())
        patterns << QStringLiteral("*.") + suffix;
    return QStringLiteral("Scans (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

QString suggestedFileName(const QString& name, ContentType type)
{
    QString cleaned = name;
    cleaned.replace(QLatin1Char('/'), QLatin1Char('-'));
    cleaned.replace(QLatin1Char(':'), QLatin1Char('-'));
    cleaned = withoutLeadingDotsAndSpaces(withTypographicQuotes(withoutControls(cleaned)));

    std::vector<QString> characters = Text::characters(cleaned);
    if (static_cast<qsizetype>(characters.size()) > maxNameCharacters)
        characters.resize(maxNameCharacters);
    const QString extension = QLatin1Char('.') + preferredExtension(type);
    qsizetype bytes = extension.toUtf8().size();
    for (const QString& character : characters)
        bytes += character.toUtf8().size();
    while (!characters.empty() && bytes > maxNameBytes) {
        bytes -= characters.back().toUtf8().size();
        characters.pop_back();
    }

    QString stem;
    for (const QString& character : characters)
        stem += character;
    if (stem.isEmpty())
        stem = QStringLiteral("Ovelle");
    return stem + extension;
}

QString dateText(DateStyle style, const QDateTime& moment, const QString& locale)
{
    const QByteArray localeID = (locale.isEmpty() ? QLocale().name() : locale).toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UDateFormat, decltype(&udat_close)> format(
        udat_open(UDAT_NONE, style == DateStyle::long_ ? UDAT_LONG : UDAT_MEDIUM, localeID.constData(), nullptr,
                  -1, nullptr, -1, &status),
        &udat_close);
    if (U_SUCCESS(status) && format) {
        UChar buffer[128];
        const int32_t length = udat_format(format.get(), static_cast<UDate>(moment.toMSecsSinceEpoch()), buffer,
                                           static_cast<int32_t>(std::size(buffer)), nullptr, &status);
        if (U_SUCCESS(status) && length > 0 && length <= static_cast<int32_t>(std::size(buffer)))
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), length);
    }
    return moment.date().toString(Qt::ISODate);
}

} // namespace Files
