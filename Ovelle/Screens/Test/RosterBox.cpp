/*
 * Shows the class roster as either an import prompt or a count with a scrolling grid of students.
 * refresh picks the panel, writes the sorted students into a pool of reusable rows and has fitList
 * set the list's height; the event filter calls fitList again after later layouts and resizes. The
 * buttons change nothing in the box directly: they call the model, and the box follows at the next
 * refresh.
 */
#include "Screens/Test/RosterBox.h"

#include "Model/AppModel.h"
#include "Look/AdaptiveGridLayout.h"
#include "Screens/Test/BuilderRules.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int listHeight = 150;
} // namespace

// Some members are the parents of others: m_empty, m_full and m_students have to be declared in
// the class ahead of the widgets and the layout made in them, because C++ initialises members in
// declaration order, whatever the order of this list.
RosterBox::RosterBox(AppModel& model, QWidget* parent)
    : BuilderBox(QStringLiteral("Roster"), 10, parent)
    , m_model(model)
    , m_empty(new QWidget(this))
    , m_import(new QPushButton(QStringLiteral("Import Roster CSV\u2026"), m_empty))
    , m_full(new QWidget(this))
    , m_count(new QLabel(m_full))
    , m_replace(new QPushButton(QStringLiteral("Replace\u2026"), m_full))
    , m_clear(new QPushButton(QStringLiteral("Clear"), m_full))
    , m_list(new QScrollArea(m_full))
    , m_students(new QWidget)
    , m_studentsLayout(new AdaptiveGridLayout(220, 12, 4, m_students))
{
    setObjectName(QStringLiteral("rosterBox"));

    auto* prompt = new QLabel(QStringLiteral("Import a class list (a CSV with student IDs and names) to put names on "
                                             "scores, catch wrong IDs, and print sheets with each student\u2019s name "
                                             "and ID already filled in."),
                              m_empty);
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    Appearance::setSecondary(prompt);
    m_import->setObjectName(QStringLiteral("importRoster"));
    m_import->setAutoDefault(false);
    // Only raises the importer flag on the model; the same call serves Replace below, so both
    // buttons lead to one importer.
    connect(m_import, &QPushButton::clicked, this, [this] { m_model.setShowRosterImporter(true); });
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(10);
    empty->addWidget(prompt);
    empty->addWidget(m_import, 0, Qt::AlignLeft);

    m_count->setObjectName(QStringLiteral("rosterCount"));
    // The source name is a file name: outside text.
    m_count->setTextFormat(Qt::PlainText);
    m_replace->setObjectName(QStringLiteral("replaceRoster"));
    m_replace->setAutoDefault(false);
    connect(m_replace, &QPushButton::clicked, this, [this] { m_model.setShowRosterImporter(true); });
    m_clear->setObjectName(QStringLiteral("clearRoster"));
    m_clear->setAutoDefault(false);
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_model.clearRoster();
        // The Print step prints blank copies again.
        m_model.setPrintForRoster(false);
    });
    auto* header = new QHBoxLayout;
    header->addWidget(m_count, 1);
    header->addWidget(m_replace);
    header->addWidget(m_clear);

    m_list->setObjectName(QStringLiteral("rosterList"));
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->viewport()->setAutoFillBackground(false);
    // The scroll area takes ownership of m_students here, which was made without a parent.
    m_list->setWidget(m_students);
    // The list sits on the box's panel (setWidget turns the fill on).
    m_students->setAutoFillBackground(false);
    // Two triggers for fitList: the list's own resize, as a new width can change how the rows
    // wrap, and a layout request on the students' widget, as new rows or names can change the
    // height.
    m_list->installEventFilter(this);
    m_students->installEventFilter(this);
    // No height until the first fitList has measured some students.
    m_list->setFixedHeight(0);

    auto* full = new QVBoxLayout(m_full);
    full->setContentsMargins(0, 0, 0, 0);
    full->setSpacing(10);
    full->addLayout(header);
    full->addWidget(m_list);

    content()->addWidget(m_empty);
    content()->addWidget(m_full);
    m_full->hide();
}

void RosterBox::refresh(const Roster& roster)
{
    const bool hasStudents = !roster.students.empty();
    m_empty->setVisible(!hasStudents);
    m_full->setVisible(hasStudents);
    if (!hasStudents) {
        // Rows made earlier keep their old text, so the count has to drop to 0 for listedStudents
        // to return nothing.
        m_shown = 0;
        return;
    }
    TextStyles::setText(m_count, BuilderRules::rosterCountText(roster));

    const std::vector<Student> students = roster.sortedStudents();
    const QFont callout = TextStyles::callout(font());
    // The pool only grows. Going from 30 students to 25 hides the last five rows, and a later
    // roster of 30 uses them again without making new ones.
    while (m_rows.size() < students.size()) {
        Row made;
        made.row = new QWidget(m_students);
        made.id = new QLabel(made.row);
        made.name = new QLabel(made.row);
        for (QLabel* label : {made.id, made.name}) {
            // IDs and names are imported text; by default a QLabel would render anything that
            // looks like markup.
            label->setTextFormat(Qt::PlainText);
            label->setFont(callout);
        }
        // One width for the IDs lines up the names below each other within a column of the grid.
        made.id->setFixedWidth(70);
        Appearance::setSecondary(made.id);
        auto* layout = new QHBoxLayout(made.row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(made.id);
        layout->addWidget(made.name);
        layout->addStretch(1);
        m_studentsLayout->addWidget(made.row);
        m_rows.push_back(made);
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        const bool used = i < students.size();
        if (used) {
            const Student& student = students[i];
            TextStyles::setText(row.id, student.id);
            TextStyles::setText(row.name, student.sortName());
            // The row is read out as one item, ID first, instead of as two unrelated labels.
            const QString name = student.id + QStringLiteral(", ") + student.sortName();
            if (row.row->accessibleName() != name)
                row.row->setAccessibleName(name);
        }
        // Equal means the row is in the wrong state: hidden though used, or shown though spare.
        // Rows already right are skipped, which avoids needless layout requests.
        if (row.row->isHidden() == used)
            row.row->setVisible(used);
    }
    m_shown = static_cast<int>(students.size());
    fitList();
}

// Reads the labels rather than a roster, so the result is what the box displays: one "ID, tab,
// name" string per student in sorted order. m_shown keeps the spare rows out; it never exceeds the
// rows made.
QStringList RosterBox::listedStudents() const
{
    QStringList listed;
    for (int i = 0; i < m_shown; ++i)
        listed << m_rows[static_cast<std::size_t>(i)].id->text() + QLatin1Char('\t')
                      + m_rows[static_cast<std::size_t>(i)].name->text();
    return listed;
}

bool RosterBox::eventFilter(QObject* watched, QEvent* event)
{
    // Fitted again once the grid has laid out its rows: rows given new names measure their
    // new width only then, and a height taken before (as in refresh) can be rows short.
    // The grid's layout has handled the request by the time a filter sees it.
    if ((watched == m_list && event->type() == QEvent::Resize)
        || (watched == m_students && event->type() == QEvent::LayoutRequest))
        fitList();
    // The event is passed on after fitting, so the list and the grid still get their normal
    // handling.
    return BuilderBox::eventFilter(watched, event);
}

// Takes the height from the grid's height at the list's current width: 96 px needed gives a 96 px
// list, 400 px needed gives 150 and scrolling. It may be called at any time, and a call that finds
// the height right does nothing.
void RosterBox::fitList()
{
    // As high as the students need, up to 150 px; past that the list scrolls.
    const int width = m_list->width() - (m_list->verticalScrollBar()->isVisible() ? m_list->verticalScrollBar()->width() : 0);
    // The width can be zero or less before the first layout; 1 is the least the grid is asked to
    // measure.
    const int needed = m_studentsLayout->heightForWidth(std::max(width, 1)) + 2 * m_list->frameWidth();
    const int height = std::min(needed, listHeight);
    // Setting the height resizes the list, and the event filter answers that by calling this
    // method again. The comparison ends the cycle once the height has settled.
    if (m_list->height() != height)
        m_list->setFixedHeight(height);
}
