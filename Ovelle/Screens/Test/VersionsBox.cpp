/*
 * Shows how many versions a test has, with a summary row for each version after A, and passes
 * version changes to the model. Version numbers start at 0 for A, which has no row, so row 1
 * belongs to B. The box keeps its own copy of the exam from the last refresh; the order sheet is
 * filled from that copy and typed orders are tried out on it. A typed order reaches the model only
 * after the trial succeeds. Count, shuffle and PDF requests go straight to the model, and the
 * widgets follow at the next refresh.
 */
#include "Screens/Test/VersionsBox.h"

#include "Model/AppModel.h"
#include "Screens/Test/BuilderRules.h"
#include "Screens/Test/OrderSheet.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// ---- VersionRow --------------------------------------------------------------------------

VersionRow::VersionRow(int version, QWidget* parent)
    : QWidget(parent)
    , m_version(version)
    , m_letter(new QLabel(Choices::letter(version), this))
    , m_order(new ElidingLabel(this))
    , m_key(new ElidingLabel(this))
    , m_typeOrder(new QPushButton(QStringLiteral("Type Order\u2026"), this))
{
    setObjectName(QStringLiteral("version") + Choices::letter(version));
    m_letter->setFont(TextStyles::title3(font(), QFont::Bold));
    m_letter->setFixedWidth(26);
    m_letter->setTextFormat(Qt::PlainText);
    m_order->setFont(TextStyles::callout(font()));
    m_key->setFont(TextStyles::monospace(font()));
    m_key->setColor(m_key->palette().color(QPalette::PlaceholderText));
    m_typeOrder->setObjectName(QStringLiteral("typeOrder"));
    // Inside a dialog, an auto-default button could be pressed by Return typed elsewhere; this
    // keeps it to deliberate clicks.
    m_typeOrder->setAutoDefault(false);
    m_typeOrder->setToolTip(QStringLiteral("Use your own order, for versions you\u2019ve already written"));

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    lines->addWidget(m_order);
    lines->addWidget(m_key);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(m_letter, 0, Qt::AlignTop);
    layout->addLayout(lines, 1);
    layout->addWidget(m_typeOrder, 0, Qt::AlignVCenter);
}

void VersionRow::refresh(const Exam& exam, bool locked)
{
    // The exam may have no such version. The order line is then empty instead of showing a
    // previous order.
    const std::optional<ExamVersion> version = exam.version(m_version);
    m_order->setText(version ? BuilderRules::orderLine(*version, exam.questionCount) : QString());
    m_key->setText(BuilderRules::keyLine(exam, m_version));
    m_typeOrder->setEnabled(!locked);
    // The three-argument form of arg replaces all places in one pass, so a percent sign inside the
    // order or key text is not taken for a placeholder.
    const QString name = QStringLiteral("Version %1, %2, %3").arg(Choices::letter(m_version), m_order->text(), m_key->text());
    // Set only on a real change, so assistive tools are not notified at every refresh.
    if (accessibleName() != name)
        setAccessibleName(name);
}

// ---- VersionsBox -------------------------------------------------------------------------

VersionsBox::VersionsBox(AppModel& model, QWidget* parent)
    : BuilderBox(QStringLiteral("Versions"), 12, parent)
    , m_model(model)
    , m_controls(new QWidget(this))
    , m_count(new QComboBox(m_controls))
    , m_shuffleChoices(new QCheckBox(QStringLiteral("Shuffle the choices too"), m_controls))
    , m_shuffleAgain(new QPushButton(QStringLiteral("Shuffle Again"), m_controls))
    , m_saveKeys(new QPushButton(QStringLiteral("Save Answer Keys PDF\u2026"), this))
    , m_sheet(new OrderSheet(this))
{
    setObjectName(QStringLiteral("versionsBox"));

    m_count->setObjectName(QStringLiteral("versionCount"));
    m_count->setAccessibleName(QStringLiteral("Versions"));
    m_count->setFixedWidth(200);
    // Entries start at a count of 1, so an entry's index is its count minus one. Both the handler
    // below and refresh convert by that rule.
    for (int count = 1; count <= Exam::maxVersions; ++count)
        m_count->addItem(BuilderRules::versionCountTitle(count), count);
    // activated comes from the user's choice only, so setCurrentIndex in refresh does not call the
    // model again.
    connect(m_count, &QComboBox::activated, this, [this](int index) { m_model.setVersionCount(index + 1); });

    m_shuffleChoices->setObjectName(QStringLiteral("shuffleChoices"));
    m_shuffleChoices->setToolTip(
        QStringLiteral("Leave this off when an answer like \u201CAll of the above\u201D has to stay last."));
    // The check box has already flipped when clicked arrives, and the argument holds the wanted
    // state. Putting the mark back with setChecked emits no further clicked, so neither this
    // handler nor refresh can loop.
    connect(m_shuffleChoices, &QCheckBox::clicked, this, [this](bool shuffle) {
        // The box shows the test until the change is made: the model may ask first, and
        // the answer may be no.
        m_shuffleChoices->setChecked(m_exam.shuffleChoices);
        m_model.setShuffleChoices(shuffle);
    });

    m_shuffleAgain->setObjectName(QStringLiteral("shuffleAgain"));
    m_shuffleAgain->setAutoDefault(false);
    m_shuffleAgain->setToolTip(QStringLiteral("New question orders for versions B to D"));
    connect(m_shuffleAgain, &QPushButton::clicked, this, [this] { m_model.reshuffleVersions(); });

    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(14);
    controls->addWidget(m_count);
    controls->addWidget(m_shuffleChoices);
    controls->addStretch(1);
    controls->addWidget(m_shuffleAgain);

    auto* caption = new QLabel(QStringLiteral("Each version prints its own letter in the code. Its answers are counted "
                                              "under version A\u2019s question numbers, so results and the item report "
                                              "cover every version together."),
                               this);
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setFont(TextStyles::caption(font()));
    Appearance::setSecondary(caption);

    content()->addWidget(m_controls);
    content()->addWidget(caption);
    // Rows for all possible extra versions are made once and then only shown or hidden. They are
    // stored in ascending order, so version n sits at index n - 1, as row() expects. The lambda
    // takes the version by value because the loop variable is gone by the time of a click.
    for (int version = 1; version < Exam::maxVersions; ++version) {
        auto* row = new VersionRow(version, this);
        connect(row->typeOrderButton(), &QPushButton::clicked, this, [this, version] { beginOrderEdit(version); });
        row->hide();
        m_rows.push_back(row);
        content()->addWidget(row);
    }

    m_saveKeys->setObjectName(QStringLiteral("saveAnswerKeys"));
    m_saveKeys->setAutoDefault(false);
    m_saveKeys->setToolTip(QStringLiteral("Each version\u2019s key and the master question each printed number comes from"));
    // The button is a child of the box and not of the controls row, so locking the test does not
    // disable it.
    connect(m_saveKeys, &QPushButton::clicked, this, [this] { m_model.saveAnswerKeysPDF(); });
    m_saveKeys->hide();
    content()->addWidget(m_saveKeys, 0, Qt::AlignLeft);

    connect(m_sheet, &OrderSheet::applyRequested, this, &VersionsBox::applyVersionOrder);
}

// Gives null for version 0 (A) and for numbers past the last row, so callers with an unchecked
// number must test the result.
VersionRow* VersionsBox::row(int version) const
{
    if (version < 1 || version > static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<std::size_t>(version - 1)];
}

void VersionsBox::refresh(const Exam& exam, bool locked)
{
    // Kept for later clicks: the shuffle box, the order sheet and the trial of a typed order all
    // read this copy, so it has to be current before the user acts.
    m_exam = exam;
    const int versions = exam.versionCount();
    if (m_count->currentIndex() != versions - 1)
        m_count->setCurrentIndex(versions - 1);
    if (m_shuffleChoices->isChecked() != exam.shuffleChoices)
        m_shuffleChoices->setChecked(exam.shuffleChoices);
    // With a single version there is nothing to shuffle. These settings combine with the lock
    // below: a control is usable only if both it and its parent row are enabled.
    m_shuffleChoices->setEnabled(versions > 1);
    m_shuffleAgain->setEnabled(versions > 1);
    m_controls->setEnabled(!locked);
    for (int version = 1; version <= static_cast<int>(m_rows.size()); ++version) {
        VersionRow* shown = row(version);
        // With three versions, rows 1 and 2 (B and C) are filled and shown and row 3 is hidden.
        // Filling comes before showing, because a hidden row still holds the text of its last
        // refresh.
        if (version < versions)
            shown->refresh(exam, locked);
        shown->setVisible(version < versions);
    }
    m_saveKeys->setVisible(versions > 1);
}

void VersionsBox::beginOrderEdit(int version)
{
    // The sheet starts from the last refreshed exam. A version it does not have opens with an
    // empty text.
    const std::optional<ExamVersion> shown = m_exam.version(version);
    m_sheet->begin(version, shown ? BuilderRules::orderEditText(*shown) : QString());
}

void VersionsBox::applyVersionOrder()
{
    // The sheet knows which version it was opened for; without one there is nothing to apply.
    const std::optional<int> version = m_sheet->version();
    if (!version)
        return;
    const std::vector<std::int64_t> typed = BuilderRules::parseOrder(m_sheet->orderText());
    // The trial works on a copy, so a refused order leaves m_exam as it was. On an error the sheet
    // stays open with the typed text and the reason.
    Exam copy = m_exam;
    if (const std::optional<ExamError> error = BuilderRules::setTypedOrder(copy, typed, *version)) {
        m_sheet->showError(error->text());
        return;
    }
    const int index = *version;
    // The function carries its own copies of the numbers and the version, so it does not depend on
    // the sheet. It repeats the change on the model's document, since the trial altered only the
    // local copy.
    m_model.update(std::nullopt, [typed, index](ExamDocument& document) {
        // Checked above on the shown test; a refusal here changes nothing.
        BuilderRules::setTypedOrder(document.exam, typed, index);
    });
    m_sheet->accept();
}

// Does nothing when the sheet is not open, so it can be called at each change of test.
void VersionsBox::endOrderEdit()
{
    if (m_sheet->isVisible())
        m_sheet->reject();
}
