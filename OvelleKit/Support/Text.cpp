#include "Text.h"

#include <QCollator>
#include <QLocale>
#include <QTextBoundaryFinder>

namespace Text {

std::vector<QString> characters(const QString& text)
{
    std::vector<QString> result;
    if (text.isEmpty())
        return result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (true) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= start)
            break;
        result.push_back(text.mid(start, next - start));
        start = next;
        if (next >= text.size())
            break;
    }
    return result;
}

qsizetype characterCount(const QString& text)
{
    return static_cast<qsizetype>(characters(text).size());
}

int localizedStandardCompare(const QString& a, const QString& b)
{
    // A collator is not thread-safe to share; one per thread, made for the locale in use.
    thread_local QCollator collator;
    thread_local QLocale collatorLocale;
    thread_local bool ready = false;
    const QLocale current;
    if (!ready || collatorLocale != current) {
        // The C and POSIX locales (a system without a language set, as many are) collate
        // by code point and ignore numeric mode, which would put Sheet 10 before Sheet 2
        // and accented names after Z; they get the common English order instead.
        collator = QCollator(current.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                              : current);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = current;
        ready = true;
    }
    return collator.compare(a, b);
}

bool isNumberCharacter(const QString& character)
{
    if (character.isEmpty())
        return false;
    const char32_t codePoint = character.front().isHighSurrogate() && character.size() > 1
        ? QChar::surrogateToUcs4(character.at(0), character.at(1))
        : character.front().unicode();
    return QChar::isNumber(codePoint);
}

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // QChar::isSpace covers the Unicode separators (no-break space included), tabs and line ends.
    auto isSpace = [](QChar c) { return c.isSpace(); };
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString substitute(const QString& format, const QStringList& args)
{
    QString result;
    result.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'%' && i + 1 < format.size() && format.at(i + 1) >= u'1' && format.at(i + 1) <= u'9') {
            const int index = format.at(i + 1).unicode() - u'1';
            if (index < args.size()) {
                result += args.at(index);
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

} // namespace Text
