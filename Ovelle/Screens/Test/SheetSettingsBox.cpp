/*
 * Builds the form for a test's title and printed layout, and carries values between its controls
 * and the exam held by the model. Values come in through refresh, which copies the exam into the
 * widgets and remembers the question and digit counts. Edits go out as small functions passed to
 * the model's update, each changing one property of the document. A typed question count takes a
 * longer path: it is parsed, clamped and compared with the remembered count first. The step
 * buttons also count from remembered values, so refresh has to follow a change to the exam.
 */
#include "Screens/Test/SheetSettingsBox.h"

#include "Model/AppModel.h"
#include "Screens/Test/BuilderRules.h"
#include "Look/SegmentedControl.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QLabel* rowLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    Appearance::setSecondary(label);
    return label;
}

// Segment 0 stands for Exam::minChoices and each later segment for one choice more. The picked
// handler and refresh both rely on that offset, so the titles must stay consecutive. With a
// minimum of 3, for example, index 2 would mean 5 choices.
QStringList choicesTitles()
{
    QStringList titles;
    for (int count = Exam::minChoices; count <= Exam::maxChoices; ++count)
        titles << BuilderRules::choicesTitle(count);
    return titles;
}

// Titles follow the order of allPapers(), which lets a segment's index double as an index into
// that list.
QStringList paperTitles()
{
    QStringList titles;
    for (Paper paper : allPapers())
        titles << title(paper);
    return titles;
}

} // namespace

// The grid widget must exist before the controls that take it as parent, which depends on the
// order of the members in the class. The title and the lock notice are children of the box itself,
// so disabling the grid leaves them alone.
SheetSettingsBox::SheetSettingsBox(AppModel& model, QWidget* parent)
    : BuilderBox(QStringLiteral("Answer Sheet"), 14, parent)
    , m_model(model)
    , m_title(new QLineEdit(this))
    , m_grid(new QWidget(this))
    , m_questions(new QLineEdit(m_grid))
    , m_questionSteps(new StepButtons(QStringLiteral("Fewer questions"), QStringLiteral("More questions"), m_grid))
    , m_questionCaption(new QLabel(m_grid))
    , m_choices(new SegmentedControl(m_grid))
    , m_idDigits(new QLabel(m_grid))
    , m_idSteps(new StepButtons(QStringLiteral("Fewer ID digits"), QStringLiteral("More ID digits"), m_grid))
    , m_rosterHint(new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), m_grid))
    , m_paper(new SegmentedControl(m_grid))
    , m_lockNotice(new SymbolLabel(QStringLiteral("lock.fill"), this))
{
    setObjectName(QStringLiteral("answerSheetBox"));

    m_title->setObjectName(QStringLiteral("testTitle"));
    m_title->setPlaceholderText(QStringLiteral("Title"));
    m_title->setAccessibleName(QStringLiteral("Test title"));
    m_title->setFont(TextStyles::title3(font()));
    m_title->setMinimumWidth(320);
    // Stored as typed, every keystroke: no trimming, and an empty title is a title too.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited reports user edits only, not setText, so a title shown by refresh is not sent
        // back to the model.
        m_model.update(std::nullopt, [text](ExamDocument& document) { document.exam.title = text; });
    });

    m_questions->setObjectName(QStringLiteral("questionCount"));
    m_questions->setPlaceholderText(QStringLiteral("Questions"));
    m_questions->setAccessibleName(QStringLiteral("Number of questions"));
    m_questions->setFixedWidth(64);
    m_questions->setMaxLength(12);
    // Any integer may be typed, out of range too: the test clamps it when it is
    // committed. A range check here would refuse the "0" of "250" and keep "25".
    m_questions->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9]*")), m_questions));
    // The pattern also accepts an empty field or a lone sign, so the commit can be reached with
    // text that holds no number.
    connect(m_questions, &QLineEdit::editingFinished, this, &SheetSettingsBox::commitQuestionCount);
    connect(m_questionSteps, &StepButtons::stepped, this, [this](int delta) {
        // A step counts from what the field holds, typed or not: one change per click.
        std::optional<int> base;
        // Only text the user has changed serves as the base. With 150 stored and 40 typed but not
        // committed, a delta of 1 leads to 41; with an untouched field the step starts from 150.
        if (m_questions->isModified())
            base = BuilderRules::parseQuestionCount(m_questions->text());
        // Clamped before the step as well as after it, so an out-of-range entry first moves to the
        // nearest limit. A typed 0 becomes 1, and a delta of 1 then gives 2.
        const int from = std::clamp(base.value_or(m_questionCount), 1, Exam::maxQuestions);
        setQuestionCount(std::clamp(from + delta, 1, Exam::maxQuestions));
    });
    m_questionCaption->setObjectName(QStringLiteral("questionCaption"));
    m_questionCaption->setTextFormat(Qt::PlainText);
    m_questionCaption->setFont(TextStyles::caption(font()));
    Appearance::setSecondary(m_questionCaption);

    m_choices->setObjectName(QStringLiteral("choiceCount"));
    m_choices->setTitles(choicesTitles());
    m_choices->setAccessibleName(QStringLiteral("Choices"));
    m_choices->setFixedWidth(260);
    connect(m_choices, &SegmentedControl::picked, this, [this](int index) {
        const int count = Exam::minChoices + index;
        m_model.update(std::nullopt, [count](ExamDocument& document) { document.exam.setChoiceCount(count); });
    });

    m_idDigits->setObjectName(QStringLiteral("idDigits"));
    m_idDigits->setTextFormat(Qt::PlainText);
    m_idDigits->setAccessibleName(QStringLiteral("Student ID digits"));
    // Wide enough for "No ID bubbles" and "10 digits", so the buttons never move.
    m_idDigits->setMinimumWidth(m_idDigits->fontMetrics().horizontalAdvance(QStringLiteral("No ID bubbles")) + 4);
    m_idSteps->setAccessibleName(QStringLiteral("Student ID digits"));
    connect(m_idSteps, &StepButtons::stepped, this, [this](int delta) {
        // Counts from the digits last given to refresh and stops at both ends: a step down from 0
        // stays at 0.
        const int digits = std::clamp(m_idDigitCount + delta, 0, Exam::maxIDDigits);
        m_model.update(std::nullopt, [digits](ExamDocument& document) { document.exam.setIDDigits(digits); });
    });
    m_rosterHint->setObjectName(QStringLiteral("rosterHint"));
    m_rosterHint->textLabel()->setFont(TextStyles::caption(font()));
    m_rosterHint->setColor(Appearance::attention());

    m_paper->setObjectName(QStringLiteral("paper"));
    m_paper->setTitles(paperTitles());
    m_paper->setAccessibleName(QStringLiteral("Paper"));
    m_paper->setFixedWidth(200);
    connect(m_paper, &SegmentedControl::picked, this, [this](int index) {
        const std::vector<Paper> papers = allPapers();
        // The index subscripts the list below, so one outside it is dropped without touching the
        // test.
        if (index < 0 || index >= static_cast<int>(papers.size()))
            return;
        const Paper paper = papers[static_cast<std::size_t>(index)];
        m_model.update(std::nullopt, [paper](ExamDocument& document) { document.exam.paper = paper; });
    });

    m_grid->setObjectName(QStringLiteral("layoutGrid"));
    auto* grid = new QGridLayout(m_grid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);

    auto* questionsRow = new QHBoxLayout;
    questionsRow->setSpacing(6);
    questionsRow->addWidget(m_questions);
    questionsRow->addWidget(m_questionSteps);
    questionsRow->addWidget(m_questionCaption);
    questionsRow->addStretch(1);

    auto* idRow = new QHBoxLayout;
    idRow->setSpacing(8);
    idRow->addWidget(m_idDigits);
    idRow->addWidget(m_idSteps);
    idRow->addWidget(m_rosterHint);
    idRow->addStretch(1);

    const auto addRow = [&](int row, const QString& label, QLayout* controls) {
        grid->addWidget(rowLabel(label, m_grid), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addLayout(controls, row, 1);
    };
    // The trailing stretch takes the spare width and keeps the picker at the left. The layout has
    // no parent until addRow hands it to the grid, which then owns it.
    const auto single = [](QWidget* widget) {
        auto* row = new QHBoxLayout;
        row->addWidget(widget);
        row->addStretch(1);
        return row;
    };
    addRow(0, QStringLiteral("Questions"), questionsRow);
    addRow(1, QStringLiteral("Choices"), single(m_choices));
    addRow(2, QStringLiteral("Student ID"), idRow);
    addRow(3, QStringLiteral("Paper"), single(m_paper));

    m_lockNotice->setObjectName(QStringLiteral("lockNotice"));
    m_lockNotice->textLabel()->setFont(TextStyles::callout(font()));
    m_lockNotice->textLabel()->setWordWrap(true);
    m_lockNotice->setColor(m_lockNotice->palette().color(QPalette::PlaceholderText));
    m_lockNotice->hide();

    content()->addWidget(m_title);
    content()->addWidget(m_grid);
    content()->addWidget(m_lockNotice);
}

void SheetSettingsBox::refresh(const Exam& exam, const Roster& roster, bool locked, bool jobRunning)
{
    // Setting the same text again would still move the cursor to the end, which would disturb
    // typing in the middle of a title.
    if (m_title->text() != exam.title)
        m_title->setText(exam.title);

    // Updated even when the field keeps its typed text, because steps and commits compare with the
    // stored count. With 150 stored and 20 typed, a refresh with 150 keeps the 20, while a refresh
    // with 100 replaces it.
    m_questionCount = exam.questionCount;
    // A count being typed stays until it is committed, unless the test's count changed
    // meanwhile (then the field shows the test again).
    if (exam.questionCount != m_shownQuestionCount || !m_questions->isModified())
        showQuestionCount(exam.questionCount);
    m_questionSteps->setValue(exam.questionCount, 1, Exam::maxQuestions);
    TextStyles::setText(m_questionCaption, BuilderRules::questionCountCaption(exam.questionCount));

    // The inverse of the picked handler: the lowest allowed count selects segment 0.
    m_choices->setCurrent(exam.choiceCount - Exam::minChoices);

    m_idDigitCount = exam.idDigits;
    TextStyles::setText(m_idDigits, BuilderRules::idDigitsText(exam.idDigits));
    m_idSteps->setValue(exam.idDigits, 0, Exam::maxIDDigits);
    const std::optional<QString> hint = BuilderRules::rosterHint(exam.idDigits, roster);
    if (hint)
        m_rosterHint->setText(*hint);
    // Without a hint the label keeps its last text and is only hidden.
    m_rosterHint->setVisible(hint.has_value());

    const std::vector<Paper> papers = allPapers();
    // A paper that is not in the list leaves the picker on its previous segment.
    const auto paper = std::find(papers.begin(), papers.end(), exam.paper);
    if (paper != papers.end())
        m_paper->setCurrent(static_cast<int>(paper - papers.begin()));

    // The lock covers the four layout settings. The title lies outside the grid and can still be
    // edited.
    m_grid->setEnabled(!locked);
    if (locked)
        m_lockNotice->setText(BuilderRules::lockNotice(jobRunning));
    m_lockNotice->setVisible(locked);
}

// Text that yields no count is discarded and the stored count comes back. A number out of range is
// moved to the nearest limit, so a typed 0 is committed as 1.
void SheetSettingsBox::commitQuestionCount()
{
    const std::optional<int> typed = BuilderRules::parseQuestionCount(m_questions->text());
    if (!typed) {
        showQuestionCount(m_questionCount);
        return;
    }
    setQuestionCount(std::clamp(*typed, 1, Exam::maxQuestions));
}

// Typed and stepped changes both end here, already clamped. The field is not rewritten after an
// update: the refresh that brings the new count finds it different from m_shownQuestionCount and
// replaces the text.
void SheetSettingsBox::setQuestionCount(int count)
{
    // An equal count needs no update, but the field may still be out of step. With 150 stored,
    // typing 149 and stepping by 1 gives 150, and the typed 149 has to go.
    if (count == m_questionCount) {
        // Nothing to store ("0150", or the count itself): show it as the test has it.
        showQuestionCount(m_questionCount);
        return;
    }
    m_model.update(std::nullopt, [count](ExamDocument& document) { document.exam.setQuestionCount(count); });
}

void SheetSettingsBox::showQuestionCount(int count)
{
    m_shownQuestionCount = count;
    const QString text = QLocale().toString(count);
    if (m_questions->text() != text)
        m_questions->setText(text);
    // Needed even when the text was already right. Typing a digit and deleting it leaves the same
    // text with the flag set, and refresh would go on treating the field as an uncommitted entry.
    m_questions->setModified(false);
}
