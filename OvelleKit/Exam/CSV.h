#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// Comma-separated text as spreadsheets write and read it: decoding a file's bytes,
// guessing the separator, splitting into rows of fields, and writing fields that a
// spreadsheet opens safely. Nothing here touches files. Text is walked as
// user-perceived characters: CR LF is one line end, and a separator or quote carrying a
// combining mark is an ordinary character.
namespace CSV {

// A file's bytes as text: UTF-8 after its byte-order mark (invalid UTF-8 then gives
// none, with no other attempt); UTF-16 in the order of its byte-order mark, the mark
// dropped (an odd length or an unpaired surrogate gives none); otherwise UTF-8 when the
// bytes are valid UTF-8 (empty bytes give the empty text), else Windows-1252. The five
// bytes that Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) make that last step fail,
// so a spreadsheet's binary file is refused as unreadable rather than read as garbage.
std::optional<QString> decodeText(const QByteArray& data);

// The separator of the text's first record: ",", ";" or tab, whichever occurs most
// outside quotes before the first line end. The comma wins only when it occurs strictly
// more often than each of the others; ";" wins a tie with tab and the case of no
// separator at all.
QChar detectSeparator(const QString& text);

// The rows of fields of a text, with the separator given or else detected. A quote
// opens quoting only at the start of a field (white space before it is dropped); two
// quotes inside quoting stand for one; text after a closing quote joins the same field.
// Rows whose fields are all blank vanish; a text ending just after a separator gives a
// last, empty field. A leading U+FEFF is dropped. Fields are not trimmed. Never fails.
std::vector<std::vector<QString>> parse(const QString& text, std::optional<QChar> separator = std::nullopt);

// The rows of a text one at a time, exactly as `parse` gives them, in one pass and
// without holding the table: a whole school's export is read row by row, so only the
// rows' own fields are ever made. Keeps its own reference to the text.
class Reader {
public:
    explicit Reader(const QString& text, std::optional<QChar> separator = std::nullopt);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The separator given, or the one detected.
    QChar separator() const;
    // The next row holding a field that is not blank; none after the last.
    std::optional<std::vector<QString>> next();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One field as it is to be written. With the guard on, a text that a spreadsheet would
// take for a formula (first character "=", "+", "-", "@", tab or carriage return) gets
// a leading apostrophe unless the whole text is a C-locale number ("-3.5", "+7" stay
// bare). Then a text holding a comma, a quote, a line feed or a carriage return, or
// beginning or ending with a space, is enclosed in quotes with its quotes doubled.
QString field(const QString& text, bool formulaGuard);

// The fields written as by `field` with the guard on, joined by ","; no line end.
QString line(const std::vector<QString>& fields);

} // namespace CSV
