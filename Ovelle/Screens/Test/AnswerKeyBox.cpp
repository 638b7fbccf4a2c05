/*
 * Offers three ways to set the answer key: typing it, scanning a sheet, or clicking letters in the
 * grid. Typed text and grid clicks become functions handed to the model's update, which change the
 * stored exam, while the scan button only calls the model. The widgets are not adjusted to an edit
 * here. The status, the grid and the scan button get their state from refresh, which has to be
 * called with the current exam after a change.
 */
#include "Screens/Test/AnswerKeyBox.h"

#include "Look/Symbols.h"

#include "Model/AppModel.h"
#include "Screens/Test/BuilderRules.h"
#include "Screens/Test/KeyGrid.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TextStyles::caption(parent->font()));
    Appearance::setSecondary(label);
    return label;
}

} // namespace

AnswerKeyBox::AnswerKeyBox(AppModel& model, QWidget* parent)
    : BuilderBox(QStringLiteral("Answer Key"), 12, parent)
    , m_model(model)
    , m_status(new QLabel(this))
    , m_keyField(new QLineEdit(this))
    , m_fillKey(new QPushButton(QStringLiteral("Fill Key"), this))
    , m_scanKey(new QPushButton(QStringLiteral("Scan Answer Key\u2026"), this))
    , m_grid(new KeyGrid(this))
{
    setObjectName(QStringLiteral("answerKeyBox"));

    m_status->setObjectName(QStringLiteral("keyStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(TextStyles::callout(font()));
    setTrailing(m_status);

    m_keyField->setObjectName(QStringLiteral("keyText"));
    m_keyField->setPlaceholderText(QStringLiteral("Type the key in order, like ABDCA BBCAD\u2026"));
    m_keyField->setAccessibleName(QStringLiteral("Type the answer key"));
    m_keyField->setMinimumWidth(260);
    // Return reaches fillKey even while the button is disabled, so fillKey tests for an empty
    // field itself.
    connect(m_keyField, &QLineEdit::returnPressed, this, &AnswerKeyBox::fillKey);
    // Blanks are text too: only an empty field has nothing to fill.
    connect(m_keyField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_fillKey->setEnabled(!text.isEmpty()); });

    m_fillKey->setObjectName(QStringLiteral("fillKey"));
    m_fillKey->setAutoDefault(false);
    // textChanged fires only on a change, so the state that goes with the initially empty field is
    // set by hand.
    m_fillKey->setEnabled(false);
    connect(m_fillKey, &QPushButton::clicked, this, &AnswerKeyBox::fillKey);

    m_scanKey->setObjectName(QStringLiteral("scanAnswerKey"));
    m_scanKey->setAutoDefault(false);
    // The shortcut is only named in this text, in the platform's spelling; the box does not bind
    // it.
    m_scanKey->setToolTip(QStringLiteral("Read the key from a sheet you bubbled and scanned (%1). You check it "
                                         "before it\u2019s used.")
                              .arg(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K).toString(QKeySequence::NativeText)));
    m_scanKey->setIcon(Symbols::icon(QStringLiteral("doc.viewfinder")));
    connect(m_scanKey, &QPushButton::clicked, &m_model, &AppModel::chooseKeyScan);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    entry->addWidget(m_keyField, 1);
    entry->addWidget(m_fillKey);
    entry->addWidget(m_scanKey);

    // The grid sends a change to make, not a finished key, so it is applied to whatever the
    // document holds when the update runs. Both values are captured by copy, which keeps the
    // function valid after this handler returns.
    connect(m_grid, &KeyGrid::edited, this, [this](int question, const BuilderRules::KeyEdit& edit) {
        m_model.update(std::nullopt,
                       [question, edit](ExamDocument& document) { BuilderRules::applyKeyEdit(document.exam, question, edit); });
    });

    content()->addLayout(entry);
    content()->addWidget(hint(QStringLiteral("Or bubble a sheet as the key: print an answer key sheet on the Print "
                                             "step and put it in the class\u2019s scan, or scan any filled sheet "
                                             "with Scan Answer Key\u2026."),
                              this));
    content()->addWidget(hint(QStringLiteral("Click a letter to set the answer. Ctrl-click to accept another one "
                                             "too. Right-click a question for points or to drop it."),
                              this));
    content()->addWidget(m_grid);
}

void AnswerKeyBox::refresh(const Exam& exam, bool jobRunning)
{
    const BuilderRules::KeyStatus status = BuilderRules::keyStatus(exam);
    TextStyles::setText(m_status, status.text);
    // The colour is touched only when completeness flips: from "3 to go" to "2 to go" only the
    // text changes. m_shownComplete starts without a value, which differs from both true and
    // false, so the first refresh sets a colour in either case.
    if (m_shownComplete != status.complete) {
        m_shownComplete = status.complete;
        if (status.complete)
            TextStyles::setColor(m_status, Appearance::good());
        else
            Appearance::setSecondary(m_status);
    }
    m_scanKey->setEnabled(!jobRunning);
    m_grid->setExam(exam);
}

void AnswerKeyBox::clearTypedKey()
{
    m_keyField->clear();
}

void AnswerKeyBox::fillKey()
{
    const QString text = m_keyField->text();
    if (text.isEmpty())
        return;
    // The 0 is the zero-based index of the question the text starts at. The field is emptied
    // afterwards whatever the text contained, and that clearing disables the Fill Key button
    // through textChanged.
    m_model.update(std::nullopt, [text](ExamDocument& document) { document.exam.pasteKey(text, 0); });
    m_keyField->clear();
}
