/*
 * Builds the Print step's controls once and keeps them in line with the test, the roster and the
 * model's print settings. Control goes round in one loop: a control passes the user's choice to
 * the model, the model's change signal calls refresh, and refresh sets the controls and the
 * picture through PrintRules. showDocument enters the same loop with a new test or roster, and
 * refresh does nothing until a document has arrived. CopiesStepper is a spin box that shows its
 * number with words and reads back only the number.
 */
#include "Screens/Print/SheetsView.h"

#include "Model/AppModel.h"
#include "Screens/Print/PrintRules.h"
#include "Look/SegmentedControl.h"
#include "Screens/Print/SheetPicture.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using TextStyles::setShown;
using TextStyles::setText;

namespace {

// The colour shown behind document pages.
QColor underPageColor()
{
    return QColor(0xd9, 0xd9, 0xde);
}

// A group of the settings column: its parts stacked with 8 between them.
QVBoxLayout* groupLayout(QWidget* group)
{
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

// The leading digits of a text; none when it doesn't start with one.
std::optional<int> leadingNumber(const QString& text)
{
    // Spaces around the text don't count: " 30 blank sheets" gives 30, "blank" gives none.
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && trimmed.at(digits) >= QLatin1Char('0') && trimmed.at(digits) <= QLatin1Char('9'))
        ++digits;
    // More digits than any copy count has can only be out of range.
    if (digits == 0 || digits > 6)
        return digits == 0 ? std::nullopt : std::optional<int>(PrintRules::maxCopies + 1);
    // At most six digits get here, so toInt can't overflow.
    return trimmed.left(digits).toInt();
}

} // namespace

// ---- Copies ------------------------------------------------------------------------------

CopiesStepper::CopiesStepper(QWidget* parent) : QSpinBox(parent)
{
    setRange(PrintRules::minCopies, PrintRules::maxCopies);
    setSingleStep(1);
    // Typing 150 would otherwise set 1, then 15, then 150.
    setKeyboardTracking(false);
    setAccessibleName(QStringLiteral("Blank sheets"));
    // A text that is still unfinished when confirmed, such as an empty field or 0, goes back to
    // the last value instead of jumping to the nearest allowed one.
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

QString CopiesStepper::textFromValue(int value) const
{
    return PrintRules::copiesText(value);
}

int CopiesStepper::valueFromText(const QString& text) const
{
    // A text without a number keeps the current value.
    return leadingNumber(text).value_or(value());
}

// Judges the text as it is typed: Invalid refuses the keystroke, Intermediate lets it stand but
// not be confirmed. So the field may be emptied or hold 0 on the way to another number, while 501
// or "30-" can't be entered.
QValidator::State CopiesStepper::validate(QString& input, int&) const
{
    const std::optional<int> number = leadingNumber(input);
    if (!number)
        return input.trimmed().isEmpty() ? QValidator::Intermediate : QValidator::Invalid;
    // Only the number is typed; the words after it are the stepper's own.
    const QString rest = input.trimmed().mid(QString::number(*number).size()).trimmed();
    for (const QChar c : rest)
        if (!c.isLetter() && !c.isSpace())
            return QValidator::Invalid;
    // Further digits could only make the number larger, so this is refused at once, while one
    // below the minimum may still grow.
    if (*number > maximum())
        return QValidator::Invalid;
    return *number < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

// ---- The step ----------------------------------------------------------------------------

SheetsView::SheetsView(AppModel& model, QWidget* parent) : StepView(model, parent)
{
    setObjectName(QStringLiteral("step-sheets"));

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The settings keep their fixed width; the stretch of 1 on the preview below gives it the rest
    // of the window.
    layout->addWidget(buildSettings());
    layout->addWidget(divider);
    layout->addWidget(buildPreview(), 1);

    // One loop can connect these only because the four signals share a signature: the braced list
    // needs a single element type. Each of them leads to a full refresh, so it doesn't matter
    // which setting changed.
    for (const auto signal : {&AppModel::printVersionChanged, &AppModel::printForRosterChanged,
                              &AppModel::printCopiesChanged, &AppModel::previewPageChanged})
        connect(&model, signal, this, &SheetsView::refresh);
}

// Makes a push button that runs one model operation. The operation is handed the model at each
// click, so the callers' lambdas capture nothing. An empty symbol gives a button without an icon.
QPushButton* SheetsView::button(const QString& text, const QString& symbol, QWidget* parent,
                                std::function<void(AppModel&)> operation)
{
    auto* made = new QPushButton(text, parent);
    if (!symbol.isEmpty())
        made->setIcon(Symbols::icon(symbol));
    // In a dialog an auto-default button would answer to Return, the key that confirms a typed
    // copy count.
    made->setAutoDefault(false);
    connect(made, &QPushButton::clicked, this, [this, operation = std::move(operation)] { operation(model()); });
    return made;
}

QWidget* SheetsView::buildSettings()
{
    m_settings = new QScrollArea(this);
    m_settings->setObjectName(QStringLiteral("printSettings"));
    m_settings->setFixedWidth(310);
    // Makes the column follow the scroll area's width. With the horizontal bar off, anything wider
    // than that would be cut off with no way to reach it.
    m_settings->setWidgetResizable(true);
    m_settings->setFrameShape(QFrame::NoFrame);
    m_settings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_settings->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* column = new QWidget(m_settings);
    column->setObjectName(QStringLiteral("printSettingsColumn"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    // 1. Version.
    auto* versionGroup = new QWidget(column);
    auto* versionLayout = groupLayout(versionGroup);
    versionLayout->addWidget(TextStyles::headlineLabel(QStringLiteral("Version"), versionGroup));
    m_versionPicker = new SegmentedControl(versionGroup);
    m_versionPicker->setObjectName(QStringLiteral("versionPicker"));
    m_versionPicker->setAccessibleName(QStringLiteral("Version"));
    // The segment's index is the version's number, 0 for A, because versionTitles lists the
    // versions in that order.
    connect(m_versionPicker, &SegmentedControl::picked, this, [this](int version) { model().setPrintVersion(version); });
    versionLayout->addWidget(m_versionPicker);
    // Created empty, like the other captions that depend on the test; refresh gives it its text
    // and hides it when there is none.
    m_versionCaption = TextStyles::captionLabel(QString(), versionGroup);
    versionLayout->addWidget(m_versionCaption);
    stack->addWidget(versionGroup);

    // 2. Sheets: blank copies or one per roster student.
    auto* sheetsGroup = new QWidget(column);
    auto* sheetsLayout = groupLayout(sheetsGroup);
    sheetsLayout->addWidget(TextStyles::headlineLabel(QStringLiteral("Sheets"), sheetsGroup));
    m_rosterToggle = new QCheckBox(QStringLiteral("One for each student on the roster"), sheetsGroup);
    // toggled also fires when code changes the box, so refresh blocks the signal while it shows
    // the model's value. The copies stepper's valueChanged below needs the same care.
    connect(m_rosterToggle, &QCheckBox::toggled, this, [this](bool on) { model().setPrintForRoster(on); });
    sheetsLayout->addWidget(m_rosterToggle);
    m_rosterCaption = TextStyles::captionLabel(QString(), sheetsGroup);
    sheetsLayout->addWidget(m_rosterCaption);
    m_copies = new CopiesStepper(sheetsGroup);
    m_copies->setObjectName(QStringLiteral("copies"));
    connect(m_copies, &QSpinBox::valueChanged, this, [this](int copies) { model().setPrintCopies(copies); });
    sheetsLayout->addWidget(m_copies, 0, Qt::AlignLeft);
    stack->addWidget(sheetsGroup);

    // 3. What printing sends.
    m_pageCount = new QLabel(column);
    m_pageCount->setObjectName(QStringLiteral("pageCount"));
    m_pageCount->setTextFormat(Qt::PlainText);
    Appearance::setSecondary(m_pageCount);
    stack->addWidget(m_pageCount);

    // 4. The answer sheets.
    auto* sheetButtons = new QWidget(column);
    auto* sheetButtonsLayout = groupLayout(sheetButtons);
    m_print = button(QStringLiteral("Print\u2026"), QStringLiteral("printer"), sheetButtons,
                     [](AppModel& m) { m.printAnswerSheets(); });
    m_print->setObjectName(QStringLiteral("printSheets"));
    // The shortcut belongs to the menu's print command, which does the same.
    m_print->setToolTip(QStringLiteral("Print the sheets (%1)")
                            .arg(QKeySequence(QKeySequence::Print).toString(QKeySequence::NativeText)));
    Appearance::makeProminent(m_print);
    m_saveSheets = button(QStringLiteral("Save as PDF\u2026"), QStringLiteral("doc"), sheetButtons,
                          [](AppModel& m) { m.saveSheetsPDF(); });
    m_saveKeys = button(QStringLiteral("Save Answer Keys\u2026"), QStringLiteral("key"), sheetButtons,
                        [](AppModel& m) { m.saveAnswerKeysPDF(); });
    for (QPushButton* large : {m_print, m_saveSheets, m_saveKeys}) {
        large->setMinimumHeight(32);
        sheetButtonsLayout->addWidget(large);
    }
    stack->addWidget(sheetButtons);

    // 5. The question sheet, or the notice that its texts don't fit any more.
    m_questionGroup = new QWidget(column);
    m_questionGroup->setObjectName(QStringLiteral("questionSheet"));
    auto* questionLayout = groupLayout(m_questionGroup);
    questionLayout->addWidget(TextStyles::headlineLabel(QStringLiteral("Question Sheet"), m_questionGroup));
    m_questionCaption = TextStyles::captionLabel(QString(), m_questionGroup);
    questionLayout->addWidget(m_questionCaption);
    auto* questionRow = new QHBoxLayout;
    m_printQuestions = button(QStringLiteral("Print Questions\u2026"), QStringLiteral("doc.text"), m_questionGroup,
                              [](AppModel& m) { m.printQuestionSheet(false); });
    m_saveQuestions = button(QStringLiteral("Save as PDF\u2026"), QString(), m_questionGroup,
                             [](AppModel& m) { m.saveQuestionSheetPDF(false); });
    questionRow->addWidget(m_printQuestions);
    questionRow->addWidget(m_saveQuestions);
    questionRow->addStretch(1);
    questionLayout->addLayout(questionRow);
    // Calls the same operation as the save button above; only the flag differs, true for the copy
    // with answers.
    m_teacherCopy = button(QStringLiteral("Save Teacher Copy with Answers\u2026"), QString(), m_questionGroup,
                           [](AppModel& m) { m.saveQuestionSheetPDF(true); });
    m_teacherCopy->setToolTip(
        QStringLiteral("The question sheet with an answer key page at the end, each answer with why it\u2019s right"));
    questionLayout->addWidget(m_teacherCopy, 0, Qt::AlignLeft);
    stack->addWidget(m_questionGroup);
    m_questionNotice = TextStyles::symbolNote(QStringLiteral("doc.text"), PrintRules::questionSheetNotice(), column);
    m_questionNotice->setObjectName(QStringLiteral("questionSheetNotice"));
    stack->addWidget(m_questionNotice);

    // 6. The answer-key sheet.
    auto* keyGroup = new QWidget(column);
    auto* keyLayout = groupLayout(keyGroup);
    keyLayout->addWidget(TextStyles::headlineLabel(QStringLiteral("Answer Key Sheet"), keyGroup));
    keyLayout->addWidget(TextStyles::captionLabel(
        QStringLiteral("Bubble the right answers on it and put it anywhere in the class\u2019s stack. It\u2019s read "
                       "as the key, not graded, and you check it before it\u2019s used."),
        keyGroup));
    auto* keyRow = new QHBoxLayout;
    m_printKeySheet = button(QStringLiteral("Print Key Sheet\u2026"), QStringLiteral("key"), keyGroup,
                             [](AppModel& m) { m.printAnswerKeySheet(); });
    m_saveKeySheet = button(QStringLiteral("Save as PDF\u2026"), QString(), keyGroup,
                            [](AppModel& m) { m.saveAnswerKeySheetPDF(); });
    keyRow->addWidget(m_printKeySheet);
    keyRow->addWidget(m_saveKeySheet);
    keyRow->addStretch(1);
    keyLayout->addLayout(keyRow);
    stack->addWidget(keyGroup);

    // 7. Tips.
    auto* tips = new QWidget(column);
    auto* tipsLayout = groupLayout(tips);
    tipsLayout->setSpacing(6);
    tipsLayout->addWidget(TextStyles::symbolNote(
        QStringLiteral("info.circle"), QStringLiteral("Print at 100% on plain paper. Copies of a printed sheet work too."),
        tips));
    tipsLayout->addWidget(TextStyles::symbolNote(QStringLiteral("viewfinder"),
                                                 QStringLiteral("Keep all four corner squares on the page; the code "
                                                                "tells Ovelle the test, version and page."),
                                                 tips));
    // Kept in a member, unlike the two tips above, because refresh shows it only while some
    // question has no key.
    m_unfinishedKey = TextStyles::symbolNote(
        QStringLiteral("key"),
        QStringLiteral("The key isn\u2019t finished. You can print now and finish it before grading."), tips, nullptr,
        Appearance::attention());
    m_unfinishedKey->setObjectName(QStringLiteral("unfinishedKeyTip"));
    tipsLayout->addWidget(m_unfinishedKey);
    stack->addWidget(tips);
    // Takes up spare height at the bottom, so that in a tall window the groups stay together at
    // the top.
    stack->addStretch(1);

    // Done last: QScrollArea needs the column's layout in place before it takes the widget, which
    // it then owns.
    m_settings->setWidget(column);
    return m_settings;
}

QWidget* SheetsView::buildPreview()
{
    auto* preview = new QWidget(this);
    preview->setObjectName(QStringLiteral("printPreview"));
    // Without this a plain QWidget wouldn't paint its Window colour, and the grey set below would
    // not show.
    preview->setAutoFillBackground(true);
    // Starts from the widget's own palette and changes the Window role alone. Children inherit it,
    // and the picture's refusal message reads Base, Mid and WindowText, which stay as they were.
    QPalette palette = preview->palette();
    palette.setColor(QPalette::Window, underPageColor());
    preview->setPalette(palette);

    m_pagePicker = new SegmentedControl(preview);
    m_pagePicker->setObjectName(QStringLiteral("pagePicker"));
    m_pagePicker->setAccessibleName(QStringLiteral("Page"));
    m_pagePicker->setFixedWidth(200);
    // Segments count from 0 and pages from 1; refresh takes the 1 off again when it sets the
    // current segment.
    connect(m_pagePicker, &SegmentedControl::picked, this, [this](int index) { model().setPreviewPage(index + 1); });

    m_picture = new SheetPicture(preview);

    auto* layout = new QVBoxLayout(preview);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(10);
    layout->addWidget(m_pagePicker, 0, Qt::AlignHCenter);
    layout->addWidget(m_picture, 1);
    return preview;
}

void SheetsView::showDocument(const ExamDocument& document)
{
    // The flag lets the first document through even if it equals the empty one held from the
    // start. Only the test and the roster are compared, as refresh reads nothing else of the
    // document. After a change elsewhere in it m_document keeps its old content, so code that
    // starts to read another part must add that part to this test.
    if (m_hasDocument && document.exam == m_document.exam && document.roster == m_document.roster)
        return;
    m_document = document;
    m_hasDocument = true;
    refresh();
}

void SheetsView::refresh()
{
    // A settings signal can arrive before the first document, when there is no test to show.
    if (!m_hasDocument)
        return;
    const Exam& exam = m_document.exam;
    const Roster& roster = m_document.roster;
    // Const, so that refresh can only read the settings. Changing one here could raise a change
    // signal and start refresh again.
    const AppModel& settings = model();
    const int version = settings.printVersion();
    const bool forRoster = settings.printForRoster();

    // The titles go in before the current index, so the index refers to this test's versions and
    // not to those of the last one.
    m_versionPicker->setTitles(PrintRules::versionTitles(exam));
    m_versionPicker->setCurrent(version);
    m_versionPicker->setEnabled(exam.versionCount() > 1);
    setText(m_versionCaption, PrintRules::versionCaption(exam));
    setShown(m_versionCaption, !m_versionCaption->text().isEmpty());

    if (m_rosterToggle->isChecked() != forRoster) {
        // Keeps setChecked from sending the model's own value back to it through toggled.
        const QSignalBlocker blocker(m_rosterToggle);
        m_rosterToggle->setChecked(forRoster);
    }
    // With no students the box is greyed but still shows the model's setting. If that is on, the
    // sheets are blank copies all the same, and the stepper stays in view.
    m_rosterToggle->setEnabled(!roster.students.empty());
    setText(m_rosterCaption, PrintRules::rosterCaption(roster, forRoster));
    setShown(m_rosterCaption, !m_rosterCaption->text().isEmpty());
    // Setting even the same value would rewrite a number being typed.
    if (m_copies->value() != settings.printCopies()) {
        // The same guard for valueChanged, which would otherwise call setPrintCopies from within a
        // refresh.
        const QSignalBlocker blocker(m_copies);
        m_copies->setValue(settings.printCopies());
    }
    // Hidden, the stepper keeps its number, so the count is back when the toggle goes off.
    setShown(m_copies, PrintRules::showsCopies(roster, forRoster));
    setText(m_pageCount, PrintRules::pageCountText(
                             PrintRules::sheetPageCount(exam, roster, forRoster, settings.printCopies()), exam.paper));

    // The button for saving answer keys is there only for a test with several versions.
    setShown(m_saveKeys, exam.versionCount() >= 2);
    const PrintRules::QuestionSheetShown question = PrintRules::questionSheetShown(exam);
    setShown(m_questionGroup, question == PrintRules::QuestionSheetShown::group);
    setShown(m_questionNotice, question == PrintRules::QuestionSheetShown::notice);
    // Set even while the group is hidden, so the text is right whenever it appears.
    setText(m_questionCaption, PrintRules::questionSheetCaption(exam, version));
    setShown(m_unfinishedKey, PrintRules::showsUnfinishedKeyTip(exam));

    // The limit applies only to what is shown. If page 3 is chosen and the test shrinks to 2
    // pages, page 2 is drawn while the model keeps 3, which counts again once the test has a third
    // page.
    const int page = PrintRules::previewPage(exam, settings.previewPage());
    QStringList pages;
    for (int number = 1; number <= exam.pageCount(); ++number)
        pages.append(QStringLiteral("Page ") + QString::number(number));
    m_pagePicker->setTitles(pages);
    m_pagePicker->setCurrent(page - 1);
    setShown(m_pagePicker, PrintRules::showsPagePicker(exam));

    m_picture->setSheet(exam, version, page, PrintRules::previewFill(roster, forRoster));
    const QString name = PrintRules::previewAccessibleName(version);
    // Set only on a change, so a refresh for some other reason doesn't announce the same name
    // again to assistive tools.
    if (m_picture->accessibleName() != name)
        m_picture->setAccessibleName(name);
    // Must come after setSheet, which works out isPrintable for the new sheet; read earlier, it
    // would describe the one before. An empty description clears the message once the sheet can be
    // printed again.
    const QString description = m_picture->isPrintable() ? QString() : QStringLiteral("This sheet can\u2019t be printed");
    if (m_picture->accessibleDescription() != description)
        m_picture->setAccessibleDescription(description);
}
