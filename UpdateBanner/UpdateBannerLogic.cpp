#include "UpdateBannerLogic.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

bool UpdateWindowCandidate::isEligible() const
{
    return isVisible && !isMiniaturized && (isMain || canBecomeMain) && isNormalLevel && !isSheet && !isPanel
        && !isUpdaterWindow && width >= UpdateBannerLogic::minimumWidth && height >= UpdateBannerLogic::minimumHeight;
}

namespace UpdateBannerLogic {

std::vector<UpdateBannerAction> actions(UpdateBannerStage stage, bool hasNotes)
{
    std::vector<UpdateBannerAction> result;
    if (hasNotes)
        result.push_back(UpdateBannerAction::whatsNew);
    if (stage != UpdateBannerStage::installing)
        result.push_back(UpdateBannerAction::skip);
    result.push_back(UpdateBannerAction::later);
    result.push_back(UpdateBannerAction::install);
    return result;
}

UpdateBannerRoute route(bool userInitiated, bool critical, bool informationOnly, bool enabled, bool hasWindow)
{
    if (userInitiated || critical || informationOnly || !enabled || !hasWindow)
        return UpdateBannerRoute::standard;
    return UpdateBannerRoute::banner;
}

UpdateBannerPlacement placement(bool hasTitleBar)
{
    return hasTitleBar ? UpdateBannerPlacement::titlebarAccessory : UpdateBannerPlacement::overlay;
}

std::optional<QString> badgeToSet(const std::optional<QString>& current, const QString& ours)
{
    if (!current || current->isEmpty() || *current == ours)
        return ours;
    return std::nullopt;
}

bool shouldClearBadge(const std::optional<QString>& current, const QString& ours, bool isOurs)
{
    return current && isOurs && *current == ours;
}

std::optional<std::int64_t> pickWindow(const std::vector<UpdateWindowCandidate>& candidates)
{
    std::vector<UpdateWindowCandidate> eligible;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(eligible),
                 [](const UpdateWindowCandidate& c) { return c.isEligible(); });
    if (eligible.empty())
        return std::nullopt;
    for (auto test : {&UpdateWindowCandidate::isKey, &UpdateWindowCandidate::isMain}) {
        auto it = std::find_if(eligible.begin(), eligible.end(), [test](const auto& c) { return c.*test; });
        if (it != eligible.end())
            return it->id;
    }
    return eligible.front().id;
}

namespace {

// The white space the notes trim: Unicode space separators and the tab, never a line
// break (a carriage return before a line feed stays).
bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSpaces(const QString& line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isTrimmedSpace(line.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(line.at(end - 1)))
        --end;
    return line.mid(begin, end - begin);
}

// White space and line breaks at both ends, for plain notes.
QString trimWhole(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c.isSpace(); };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

struct Replacement {
    QRegularExpression pattern;
    QString with;
};

const std::vector<Replacement>& htmlReplacements()
{
    static const std::vector<Replacement> replacements = {
        {QRegularExpression(QStringLiteral("(?i)<!\\[CDATA\\[|\\]\\]>")), QString()},
        {QRegularExpression(QStringLiteral("(?is)<(script|style)[^>]*>.*?</\\1>")), QString()},
        {QRegularExpression(QStringLiteral("(?i)<li[^>]*>")), QStringLiteral("\n\u2022 ")},
        {QRegularExpression(QStringLiteral("(?i)<br\\s*/?>")), QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("(?i)</(p|li|ul|ol|h[1-6]|div)>")), QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("(?i)<(p|h[1-6]|div)[^>]*>")), QStringLiteral("\n")},
        {QRegularExpression(QStringLiteral("<[^>]+>")), QString()},
    };
    return replacements;
}

// QString::replace(QRegularExpression, QString) reads \1 in the replacement as a back
// reference; the replacement texts here are literal.
QString replaceLiterally(const QString& text, const QRegularExpression& pattern, const QString& with)
{
    QString result;
    qsizetype last = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += with;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

std::optional<char32_t> scalarFrom(const QString& digits, int base)
{
    bool ok = false;
    const uint value = digits.toUInt(&ok, base);
    // toUInt accepts a leading sign and white space; the pattern already rules them out.
    if (!ok)
        return std::nullopt;
    if (value >= 0x110000 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return char32_t(value);
}

} // namespace

QString decodeEntities(const QString& text)
{
    static const std::vector<std::pair<QString, QString>> named = {
        {QStringLiteral("&quot;"), QStringLiteral("\"")},   {QStringLiteral("&apos;"), QStringLiteral("'")},
        {QStringLiteral("&#39;"), QStringLiteral("'")},     {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},      {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&ndash;"), QStringLiteral("\u2013")}, {QStringLiteral("&mdash;"), QStringLiteral("\u2014")},
        {QStringLiteral("&hellip;"), QStringLiteral("\u2026")}, {QStringLiteral("&rsquo;"), QStringLiteral("\u2019")},
        {QStringLiteral("&lsquo;"), QStringLiteral("\u2018")}, {QStringLiteral("&rdquo;"), QStringLiteral("\u201D")},
        {QStringLiteral("&ldquo;"), QStringLiteral("\u201C")},
    };
    QString result = text;
    for (const auto& [reference, character] : named)
        result.replace(reference, character, Qt::CaseSensitive);

    static const QRegularExpression numeric(QStringLiteral("&#(x?)([0-9A-Fa-f]+);"));
    if (numeric.isValid()) {
        QString decoded;
        qsizetype last = 0;
        auto matches = numeric.globalMatch(result);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            decoded += QStringView(result).mid(last, match.capturedStart() - last);
            const bool hex = match.captured(1) == u"x";
            if (const auto scalar = scalarFrom(match.captured(2), hex ? 16 : 10)) {
                const char32_t c = *scalar;
                decoded += QString::fromUcs4(&c, 1);
            } else {
                decoded += match.captured(0);
            }
            last = match.capturedEnd();
        }
        decoded += QStringView(result).mid(last);
        result = decoded;
    }

    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"), Qt::CaseSensitive);
    return result;
}

QString plainNotes(const std::optional<QString>& notes, const std::optional<QString>& format)
{
    if (!notes || notes->isEmpty())
        return QString();
    if (format && format->toLower() != u"html")
        return trimWhole(*notes);

    QString text = *notes;
    for (const Replacement& r : htmlReplacements())
        text = replaceLiterally(text, r.pattern, r.with);
    text = decodeEntities(text);

    static const QRegularExpression runs(QStringLiteral("[ \\t\u00A0]+"));
    QStringList kept;
    for (const QString& line : text.split(u'\n')) {
        QString collapsed = line;
        collapsed.replace(runs, QStringLiteral(" "));
        collapsed = trimSpaces(collapsed);
        if (!collapsed.isEmpty())
            kept.append(collapsed);
    }
    return kept.join(u'\n');
}

} // namespace UpdateBannerLogic
