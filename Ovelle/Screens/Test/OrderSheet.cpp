/*
 * Builds the dialog for typing a version's question order and passes the raw text to its owner. A
 * round starts with begin, which fills the fields and opens the sheet without blocking. The button
 * and the shortcuts emit applyRequested and leave the sheet open; the owner then reads orderText
 * and either calls showError or closes the sheet. Closing through accept, reject or done clears
 * the version, and the widgets are reused by the next begin.
 */
#include "Screens/Test/OrderSheet.h"

#include "Exam/Exam.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

OrderSheet::OrderSheet(QWidget* parent)
    : QDialog(parent)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this))
    , m_editor(new QPlainTextEdit(this))
    , m_error(new QLabel(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_use(new QPushButton(QStringLiteral("Use This Order"), this))
{
    setObjectName(QStringLiteral("orderSheet"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);

    m_title->setFont(TextStyles::title3(font(), QFont::Bold));
    m_title->setTextFormat(Qt::PlainText);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    Appearance::setSecondary(m_text);

    m_editor->setObjectName(QStringLiteral("questionOrder"));
    m_editor->setAccessibleName(QStringLiteral("Question order"));
    m_editor->setFixedHeight(120);
    // Tab moves on to the buttons instead of typing a tab into the order.
    m_editor->setTabChangesFocus(true);
    m_editor->setFrameShape(QFrame::NoFrame);
    // A hairline in the secondary colour at 30 % inside the editor's edge.
    QColor border = palette().color(QPalette::PlaceholderText);
    border.setAlphaF(0.3);
    // The selector matches the object name set above, so the two must stay equal. HexArgb keeps
    // the 30 % alpha, which a plain name() would drop.
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit#questionOrder { border: 1px solid %1; }")
                                .arg(border.name(QColor::HexArgb)));

    m_error->setObjectName(QStringLiteral("orderError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(TextStyles::callout(font()));
    TextStyles::setColor(m_error, Appearance::problem());
    m_error->hide();

    m_cancel->setObjectName(QStringLiteral("cancelOrder"));
    m_cancel->setAutoDefault(false);
    m_use->setObjectName(QStringLiteral("useOrder"));
    // With autoDefault off on both buttons, focus on Cancel does not make it the default, and Use
    // This Order keeps that role.
    m_use->setAutoDefault(false);
    m_use->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_use, &QPushButton::clicked, this, &OrderSheet::applyRequested);
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut.
    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &OrderSheet::applyRequested);
    }
    // finished is emitted for accept and reject alike, but not for a bare hide(), which would
    // leave the version set. Connected first, this runs before an owner's own finished slot, which
    // therefore finds version() empty.
    connect(this, &QDialog::finished, this, [this] { m_version.reset(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_use);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_text);
    layout->addWidget(m_editor);
    layout->addWidget(m_error);
    layout->addLayout(buttons);
}

void OrderSheet::begin(int version, const QString& orderText)
{
    m_version = version;
    const QString letter = Choices::letter(version);
    setWindowTitle(QStringLiteral("Version %1 Order").arg(letter));
    m_title->setText(QStringLiteral("Version %1 Order").arg(letter));
    m_text->setText(QStringLiteral("Type version A\u2019s question numbers in the order version %1 prints them, "
                                   "separated by commas or spaces.")
                        .arg(letter));
    m_editor->setPlainText(orderText);
    // setPlainText leaves the cursor at the start; this lets typing continue after the prefilled
    // order.
    m_editor->moveCursor(QTextCursor::End);
    m_error->clear();
    m_error->hide();
    m_editor->setFocus();
    open();
}

QString OrderSheet::orderText() const
{
    return m_editor->toPlainText();
}

void OrderSheet::showError(const QString& error)
{
    m_error->setText(error);
    m_error->show();
    // The error label takes up room once shown. The width is fixed, so the sheet grows in height
    // only.
    adjustSize();
}

QString OrderSheet::errorText() const
{
    // isHidden() is the label's own flag, so a shown error is still returned while the sheet
    // itself is closed, until begin hides it.
    return m_error->isHidden() ? QString() : m_error->text();
}
