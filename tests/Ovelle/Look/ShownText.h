#pragma once

#include <QAbstractTextDocumentLayout>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

// What a text shows as where Qt may read it as markup (labels, tooltips), and what a
// menu item's or a button's text shows as: for checking that outside words show as
// written.
namespace ShownText {

// A document that notes every file it is asked to load instead of loading it.
class RecordingDocument : public QTextDocument {
public:
    QStringList loaded;

protected:
    QVariant loadResource(int, const QUrl& name) override
    {
        loaded << name.toString();
        return {};
    }
};

// The text as shown, and the files that showing it asks for.
struct Shown {
    QString text;
    QStringList loaded;
};

// A label's or tooltip's text as shown in the given format: Qt reads an automatic one as
// markup when it looks like markup.
inline Shown shown(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return {text, {}};
    RecordingDocument document;
    document.setHtml(text);
    (void)document.documentLayout()->documentSize();  // pictures load as they are laid out
    // Lines a paragraph keeps come out as line separators.
    return {document.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')), document.loaded};
}

// A menu item's or a button's text as shown: "&&" is one "&", a lone "&" marks the next
// letter as the shortcut and is not shown.
inline QString shownMnemonic(const QString& text)
{
    QString shownText;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shownText += text[i];
    }
    return shownText;
}

} // namespace ShownText
