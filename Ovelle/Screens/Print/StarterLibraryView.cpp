/*
 * Shows a dialog in which a quiz is filtered, chosen, previewed and handed to the model to become
 * a test or a question sheet. The filter controls lead to applyFilters(), which asks the library
 * for matching quizzes, rebuilds the list's rows and adjusts the selection; a choice made in the
 * list comes back through followListSelection(). Both meet in m_selection, the chosen id, from
 * which the highlighted row, the preview and the enabled buttons are derived. The header, list,
 * preview and buttons must all be built before the first applyFilters(), because it uses widgets
 * from each of them.
 */
#include "Screens/Print/StarterLibraryView.h"

#include "Model/AppModel.h"
#include "Look/ContentPlaceholder.h"
#include "Look/SegmentedControl.h"
#include "Screens/Print/StarterBrowserRules.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"
#include "Look/Symbols.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// ---- The list's rows -------------------------------------------------------------------

// The shown quizzes as list rows: a heading row per section, a row per quiz, or the one
// row "No quizzes match." when nothing is shown. Only quiz rows can be chosen.
class StarterQuizList : public QAbstractListModel {
public:
    // Heading has the value 0, which is also what a missing role value converts to; see kindOf().
    enum class Kind { heading, quiz, empty };
    // Roles above Qt::UserRole can't collide with those Qt asks for itself.
    static constexpr int kindRole = Qt::UserRole + 1;
    static constexpr int detailRole = Qt::UserRole + 2;
    static constexpr int idRole = Qt::UserRole + 3;

    using QAbstractListModel::QAbstractListModel;

    void setSections(const std::vector<StarterBrowser::Section>& sections)
    {
        // A reset makes the view drop its selection and current row, so the caller has to set the
        // highlight again afterwards, as applyFilters() does.
        beginResetModel();
        m_rows.clear();
        for (const StarterBrowser::Section& section : sections) {
            m_rows.push_back(Row{Kind::heading, section.title, {}, {}});
            for (const StarterQuiz& quiz : section.quizzes)
                m_rows.push_back(Row{Kind::quiz, quiz.title, StarterBrowser::rowDetail(quiz), quiz.id});
        }
        // Once this has run the model has at least one row. applyFilters() relies on that: a row
        // count of 0 means the list hasn't been filled yet.
        if (m_rows.empty())
            m_rows.push_back(Row{Kind::empty, QStringLiteral("No quizzes match."), {}, {}});
        endResetModel();
    }

    QModelIndex rowOf(const QString& id) const
    {
        // The kind is checked as well as the id because heading and empty rows carry an empty id.
        // An id that isn't listed gives an invalid index, which callers must test for.
        for (std::size_t row = 0; row < m_rows.size(); ++row)
            if (m_rows[row].kind == Kind::quiz && m_rows[row].id == id)
                return index(static_cast<int>(row));
        return {};
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The list is flat: rows exist under the invalid root index, and a row has no children of
        // its own.
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Row& row = m_rows[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case Qt::AccessibleTextRole:
            // A quiz row is read as one element: its title and its second line.
            return row.detail.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.detail;
        case kindRole:
            // Stored as an int so that it fits a plain QVariant; kindOf() casts it back.
            return static_cast<int>(row.kind);
        case detailRole:
            return row.detail;
        case idRole:
            return row.id;
        default:
            return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return Qt::NoItemFlags;
        // Headings and the empty row are passed over by clicks and the arrow keys.
        return m_rows[static_cast<std::size_t>(index.row())].kind == Kind::quiz
            ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
            : Qt::NoItemFlags;
    }

private:
    // One line of the list. Heading and empty rows fill in just the title; a quiz row's id is what
    // links it back to the library.
    struct Row {
        Kind kind;
        QString title;
        QString detail;
        QString id;
    };
    std::vector<Row> m_rows;
};

namespace {

using Kind = StarterQuizList::Kind;

Kind kindOf(const QModelIndex& index)
{
    // An invalid index has no data, so toInt() gives 0 and the result is Kind::heading. Callers
    // that act on headings must check the index first, as revealSelection() does.
    return static_cast<Kind>(index.data(StarterQuizList::kindRole).toInt());
}

// Draws the rows as an inset list: headings in small bold secondary type, quiz rows as a
// title over a caption line, the chosen row on a rounded accent background.
class QuizRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Heights are computed from the same fonts that paint() uses, so larger type makes taller
        // rows instead of clipped ones. The width of 0 asks for no room, since paint() elides to
        // the rectangle it gets.
        const QFontMetrics body(option.font);
        const QFontMetrics caption(TextStyles::caption(option.font));
        switch (kindOf(index)) {
        case Kind::heading:
            // paint() sets the text 3 pixels above the bottom edge, so the rest of the extra
            // height becomes space above it: 7 pixels for the first row, 15 for later headings,
            // which sets sections apart.
            return {0, QFontMetrics(heading(option.font)).height() + (index.row() == 0 ? 10 : 18)};
        case Kind::quiz:
            // Title, a gap of 2, caption, and 6 of padding above and below. With a 16-pixel title
            // and a 13-pixel caption the row is 43 high. paint() uses the same 2 and 6, so change
            // them together.
            return {0, body.height() + caption.height() + 2 + 2 * 6};
        case Kind::empty:
            return {0, body.height() + 16};
        }
        return {};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for many rows, so the font, pen, brush and antialiasing set
        // here must be undone by the restore() at the end, or they would carry over to the next
        // row.
        painter->save();
        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        const QPalette& palette = option.palette;
        const QColor secondary = Appearance::secondaryText(palette);
        switch (kindOf(index)) {
        case Kind::heading: {
            painter->setFont(heading(option.font));
            painter->setPen(secondary);
            painter->drawText(area.adjusted(6, 0, -6, -3), Qt::AlignLeft | Qt::AlignBottom,
                              index.data(Qt::DisplayRole).toString());
            break;
        }
        case Kind::quiz: {
            // The background is drawn before the text, which would otherwise be covered.
            const bool chosen = option.state & QStyle::State_Selected;
            if (chosen) {
                painter->setRenderHint(QPainter::Antialiasing, true);
                painter->setPen(Qt::NoPen);
                // The highlight colour follows the window: the Active group while it has the
                // user's attention, the Inactive group when another window is in front.
                painter->setBrush(palette.color(option.state & QStyle::State_Active ? QPalette::Active
                                                                                    : QPalette::Inactive,
                                                QPalette::Highlight));
                // One pixel is left free above and below, so the rounded background stays clear of
                // the neighbouring rows.
                painter->drawRoundedRect(QRectF(area).adjusted(0, 1, 0, -1), 6, 6);
            }
            // The highlighted text colour belongs with the active highlight. On the inactive one
            // the row keeps its ordinary text colours, although it is still chosen.
            const QColor text = chosen && (option.state & QStyle::State_Active)
                ? palette.color(QPalette::HighlightedText)
                : palette.color(QPalette::Text);
            // On the active highlight the caption takes the title's colour at 85 percent opacity,
            // so it still reads as the lesser line; otherwise it uses the secondary colour.
            QColor detail = chosen && (option.state & QStyle::State_Active) ? text : secondary;
            if (chosen && (option.state & QStyle::State_Active))
                detail.setAlphaF(0.85f);
            // The 6 at top and bottom is the padding counted in sizeHint().
            const QRect inner = area.adjusted(8, 6, -8, -6);
            const QFontMetrics body(option.font);
            painter->setFont(option.font);
            painter->setPen(text);
            painter->drawText(QRect(inner.left(), inner.top(), inner.width(), body.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              body.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, inner.width()));
            const QFont captionFont = TextStyles::caption(option.font);
            const QFontMetrics caption(captionFont);
            painter->setFont(captionFont);
            painter->setPen(detail);
            // The caption starts 2 pixels below the title's line. With a 16-pixel title it begins
            // 24 pixels from the row's top: 6 of padding, 16 of title and the gap of 2.
            painter->drawText(QRect(inner.left(), inner.top() + body.height() + 2, inner.width(), caption.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              caption.elidedText(index.data(StarterQuizList::detailRole).toString(), Qt::ElideRight,
                                                 inner.width()));
            break;
        }
        case Kind::empty:
            painter->setFont(option.font);
            painter->setPen(secondary);
            painter->drawText(area.adjusted(8, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            break;
        }
        painter->restore();
    }

private:
    // Shared by sizeHint() and paint(), so a heading is measured in the font it is drawn in.
    static QFont heading(const QFont& body) { return TextStyles::groupHeading(body); }
};

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // A plain shadow gives one flat line, in the Mid role set next, instead of a raised or sunken
    // edge.
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A wrapped plain-text label in the callout font.
QLabel* calloutLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Quiz text is shown character for character. Left to guess, QLabel could take text with angle
    // brackets, such as a tag, for rich text and hide part of it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(TextStyles::callout(label->font()));
    return label;
}

// The chosen quiz's questions: its title and topic, each question with its choices (the
// key's in semibold accent), and how to read them.
QWidget* quizContent(const StarterQuiz& quiz, QWidget* parent)
{
    // The widgets made below are children of this one, so deleting it removes the whole preview of
    // a quiz at once.
    auto* content = new QWidget(parent);
    content->setObjectName(QStringLiteral("quizContent"));
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(4);
    auto* title = new QLabel(quiz.examTitle(), content);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    title->setFont(TextStyles::title3(title->font(), QFont::Bold));
    title->setObjectName(QStringLiteral("quizTitle"));
    heading->addWidget(title);
    auto* topic = calloutLabel(quiz.topic, content);
    Appearance::setSecondary(topic);
    heading->addWidget(topic);
    stack->addLayout(heading);

    for (std::size_t q = 0; q < quiz.questions.size(); ++q) {
        const StarterQuestion& question = quiz.questions[q];
        // This may hold no value. An empty optional doesn't equal any int, so in that case no
        // choice below is marked as the key.
        const std::optional<int> key = question.keyIndex();
        auto* block = new QVBoxLayout;
        block->setSpacing(4);
        block->addWidget(calloutLabel(StarterBrowser::questionLine(static_cast<int>(q), question.q), content));
        for (std::size_t c = 0; c < question.choices.size(); ++c) {
            const int choice = static_cast<int>(c);
            const bool isKey = key == choice;
            auto* line = calloutLabel(StarterBrowser::choiceLine(choice, question.choices[c]), content);
            line->setContentsMargins(18, 0, 0, 0);
            // Weight and colour can't be heard, so the spoken name says which choice is the
            // answer.
            line->setAccessibleName(StarterBrowser::choiceAccessibleText(choice, question.choices[c], isKey));
            // Kept as a dynamic property, so a label can be asked whether it is the key without
            // examining its font.
            line->setProperty("isKey", isKey);
            if (isKey) {
                // Starting from the label's own font keeps the callout size and changes the weight
                // alone.
                QFont font = line->font();
                font.setWeight(QFont::DemiBold);
                line->setFont(font);
                // Both text roles: on the scroll area's base colour a label draws with Text.
                QPalette palette = line->palette();
                palette.setColor(QPalette::WindowText, Appearance::accent());
                palette.setColor(QPalette::Text, Appearance::accent());
                line->setPalette(palette);
            }
            block->addWidget(line);
        }
        stack->addLayout(block);
    }
    stack->addWidget(TextStyles::captionLabel(
        QStringLiteral("The answer is in bold. Choices print in this order on version A."), content));
    // Takes up the spare height when a quiz is shorter than the pane, so its lines stay together
    // at the top.
    stack->addStretch(1);
    return content;
}

} // namespace

// ---- The browser ---------------------------------------------------------------------------

StarterLibraryView::StarterLibraryView(AppModel& model, QWidget* parent)
    : QDialog(parent), m_model(model), m_library(model.starterLibrary())
{
    setObjectName(QStringLiteral("starterLibrary"));
    setWindowTitle(QStringLiteral("Starter Quizzes"));
    setMinimumSize(900, 600);
    resize(1000, 680);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(divider(this));
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    split->setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(mid); }"));
    split->addWidget(buildList());
    split->addWidget(buildPreview());
    // Width gained by enlarging the dialog goes to the preview; the list keeps its size unless the
    // handle is dragged.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The two widths add up to the 1000 pixels the dialog opens with, and 340 lies within the
    // list's limits of 300 and 420.
    split->setSizes({340, 660});
    layout->addWidget(split, 1);
    layout->addWidget(divider(this));
    layout->addWidget(buildButtons());

    // This first call fills the list but leaves nothing chosen, because selectionAfterChange()
    // keeps an empty selection empty. The next line then picks the first shown quiz, so the
    // highlight and preview have to be brought up to date once more.
    applyFilters();
    m_selection = StarterBrowser::openingSelection(m_selection, m_shownIDs);
    showSelectionInList();
    refreshPreview();
    // With the focus in the list, the arrow keys move through the quizzes as soon as the dialog
    // opens.
    m_list->setFocus();
}

QWidget* StarterLibraryView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("Starter Quizzes"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(TextStyles::title2(title->font()));
    titles->addWidget(title);
    m_count = new QLabel(StarterBrowser::libraryCountText(static_cast<int>(m_library.quizzes().size())), header);
    m_count->setTextFormat(Qt::PlainText);
    m_count->setWordWrap(true);
    m_count->setFont(TextStyles::callout(m_count->font()));
    Appearance::setSecondary(m_count);
    titles->addWidget(m_count);
    row->addLayout(titles, 1);

    auto* gradeLabel = new QLabel(QStringLiteral("Grade"), header);
    m_grade = new QComboBox(header);
    m_grade->setObjectName(QStringLiteral("gradePicker"));
    m_grade->setAccessibleName(QStringLiteral("Grade"));
    m_grade->setFixedWidth(150);
    // This entry gets no item data, unlike the grades below, which carry their number.
    // applyFilters() takes the missing data to mean every grade.
    m_grade->addItem(StarterBrowser::gradeTitles({}).first());
    for (const int grade : m_library.grades())
        m_grade->addItem(QStringLiteral("Grade ") + QString::number(grade), grade);
    gradeLabel->setBuddy(m_grade);
    auto* gradeRow = new QHBoxLayout;
    gradeRow->setSpacing(6);
    gradeRow->addWidget(gradeLabel);
    gradeRow->addWidget(m_grade);
    row->addLayout(gradeRow);

    m_subject = new SegmentedControl(header);
    m_subject->setObjectName(QStringLiteral("subjectPicker"));
    m_subject->setTitles(StarterBrowser::subjectTitles());
    m_subject->setCurrent(0);
    m_subject->setFixedWidth(260);
    m_subject->setToolTip(QStringLiteral("Subject"));
    m_subject->setAccessibleName(QStringLiteral("Subject"));
    row->addWidget(m_subject);

    m_search = new QLineEdit(header);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Search topics"));
    m_search->setAccessibleName(QStringLiteral("Search topics"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(180);
    row->addWidget(m_search);

    // Connected after the controls are filled. Adding the first entry to an empty combo box moves
    // its index from -1 to 0 and signals it, and applyFilters() would then use m_rows before
    // buildList() has created it.
    connect(m_grade, &QComboBox::currentIndexChanged, this, &StarterLibraryView::applyFilters);
    connect(m_subject, &SegmentedControl::picked, this, &StarterLibraryView::applyFilters);
    connect(m_search, &QLineEdit::textChanged, this, &StarterLibraryView::applyFilters);
    return header;
}

QWidget* StarterLibraryView::buildList()
{
    m_rows = new StarterQuizList(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("quizList"));
    m_list->setAccessibleName(QStringLiteral("Quizzes"));
    m_list->setModel(m_rows);
    // A view doesn't take ownership of its delegate, so the list is made its parent to have it
    // deleted in time.
    m_list->setItemDelegate(new QuizRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFrameShape(QFrame::NoFrame);
    // Headings, quiz rows and the empty row differ in height; with uniform sizes the view would
    // measure one row and use that for the rest.
    m_list->setUniformItemSizes(false);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setMinimumWidth(300);
    m_list->setMaximumWidth(420);
    m_list->setSpacing(0);
    QPalette palette = m_list->palette();
    // Gives the list the window's background instead of the usual white of an item view, which
    // sets it apart from the preview.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    m_list->setPalette(palette);

    // The selection model comes into being with setModel(), so this connection has to follow it.
    // Replacing the model later would bring a new selection model and need a new connection.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &StarterLibraryView::followListSelection);
    // The list's own action on a row: the quiz, looked up in the whole library, becomes a test.
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (kindOf(index) == Kind::quiz)
            makeTest(m_library.quiz(index.data(StarterQuizList::idRole).toString()));
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = m_list->indexAt(position);
        // A click below the last row gives an invalid index; headings and the empty row have no
        // menu.
        if (!index.isValid() || kindOf(index) != Kind::quiz)
            return;
        QMenu* menu = makeRowMenu(index.data(StarterQuizList::idRole).toString(), this);
        // popup() returns at once, so nothing here can delete the menu afterwards; it deletes
        // itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The position is in the viewport's coordinates, as it is for indexAt() above, so it is
        // the viewport that maps it to the screen.
        menu->popup(m_list->viewport()->mapToGlobal(position));
    });
    return m_list;
}

QWidget* StarterLibraryView::buildPreview()
{
    m_preview = new QStackedWidget(this);
    m_preview->setObjectName(QStringLiteral("quizPreview"));
    m_preview->setMinimumWidth(420);
    auto* placeholder = new ContentPlaceholder(QStringLiteral("list.bullet.rectangle"), m_preview);
    placeholder->setTexts(QStringLiteral("Choose a Quiz"),
                          QStringLiteral("Pick a grade and subject, then a quiz to see its questions."));
    m_placeholder = placeholder;
    m_placeholder->setObjectName(QStringLiteral("chooseAQuiz"));
    m_quizScroll = new QScrollArea(m_preview);
    // The content follows the pane's width, so long questions wrap. This is needed because the
    // horizontal bar is off and wider text couldn't be reached.
    m_quizScroll->setWidgetResizable(true);
    m_quizScroll->setFrameShape(QFrame::NoFrame);
    m_quizScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the width left for the text, and with it where lines
    // wrap, from one quiz to the next.
    m_quizScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_quizScroll->setBackgroundRole(QPalette::Base);
    // The first page added to a stacked widget is the current one, so the placeholder shows until
    // refreshPreview() finds a chosen quiz.
    m_preview->addWidget(m_placeholder);
    m_preview->addWidget(m_quizScroll);
    return m_preview;
}

QWidget* StarterLibraryView::buildButtons()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 12, 12, 12);
    row->addStretch(1);

    m_cancel = new QPushButton(QStringLiteral("Cancel"), bar);
    m_print = new QPushButton(Symbols::icon(QStringLiteral("printer")), QStringLiteral("Print Questions\u2026"), bar);
    m_print->setToolTip(QStringLiteral("Print the quiz\u2019s question sheet"));
    m_save = new QPushButton(Symbols::icon(QStringLiteral("doc")), QStringLiteral("Save Questions PDF\u2026"), bar);
    m_save->setToolTip(QStringLiteral("Save the question sheet as a PDF, with a teacher\u2019s answer key page at the end"));
    m_makeTest = new QPushButton(Symbols::icon(QStringLiteral("plus.circle")), QStringLiteral("Make Test"), bar);
    m_makeTest->setObjectName(QStringLiteral("makeTest"));
    m_makeTest->setToolTip(QStringLiteral("Make a test with this quiz\u2019s answer key, ready to print its answer "
                                          "sheets (double-click a quiz does the same)"));
    Appearance::makeProminent(m_makeTest);
    // Return belongs to "Make Test" alone: a dialog's other buttons would take it while
    // they have focus (auto-default), printing or closing instead; and while "Make Test"
    // is disabled Return does nothing.
    for (QPushButton* button : {m_cancel, m_print, m_save, m_makeTest}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    m_makeTest->setDefault(true);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The quiz is looked up at the moment of the click, so the action follows the current
    // selection. The buttons are disabled when nothing is chosen, and the check keeps an empty
    // optional from being dereferenced.
    connect(m_print, &QPushButton::clicked, this, [this] {
        if (const std::optional<StarterQuiz> quiz = selectedQuiz())
            m_model.printStarterQuestionSheet(*quiz);
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (const std::optional<StarterQuiz> quiz = selectedQuiz())
            m_model.saveStarterQuestionSheet(*quiz);
    });
    connect(m_makeTest, &QPushButton::clicked, this, [this] { makeTest(selectedQuiz()); });
    return bar;
}

QMenu* StarterLibraryView::makeRowMenu(const QString& quizID, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    // The action keeps its own copy of the id and searches the whole library when triggered, so it
    // still works if the filters have since removed the row.
    menu->addAction(QStringLiteral("Make Test"), this, [this, quizID] { makeTest(m_library.quiz(quizID)); });
    menu->addAction(QStringLiteral("Save Question Sheet PDF\u2026"), this, [this, quizID] {
        if (const std::optional<StarterQuiz> quiz = m_library.quiz(quizID))
            m_model.saveStarterQuestionSheet(*quiz);
    });
    return menu;
}

// Returns a copy, which stays valid when applyFilters() replaces m_shown. Looking through the
// shown quizzes, not the library, is what makes a filtered-out selection count as none.
std::optional<StarterQuiz> StarterLibraryView::selectedQuiz() const
{
    if (!m_selection)
        return std::nullopt;
    for (const StarterQuiz& quiz : m_shown)
        if (quiz.id == *m_selection)
            return quiz;
    return std::nullopt;
}

QModelIndex StarterLibraryView::rowOf(const QString& quizID) const
{
    return m_rows->rowOf(quizID);
}

void StarterLibraryView::applyFilters()
{
    // "All Grades" has no data, so the variant is invalid. Its validity must be tested before
    // toInt(), which would turn it into 0 and filter by a grade 0.
    const QVariant grade = m_grade->currentData();
    m_shown = m_library.filtered(grade.isValid() ? std::optional<int>(grade.toInt()) : std::nullopt,
                                 StarterBrowser::subjectAt(m_subject->current()), m_search->text());
    const QStringList ids = StarterBrowser::ids(m_shown);
    // When another typed letter leaves the same quizzes, the rows stay as they are, and so do the
    // highlight and scroll position. The row count matters on the first call: if nothing matches,
    // both id lists are empty, and without this test the "No quizzes match." row would not be
    // added.
    if (ids == m_shownIDs && m_rows->rowCount() > 0)
        return;
    // The order from here on matters: the new rows must exist before showSelectionInList() looks
    // for one, and the selection must be settled before the highlight and the preview are taken
    // from it.
    m_shownIDs = ids;
    m_rows->setSections(StarterBrowser::sections(m_shown));
    m_selection = StarterBrowser::selectionAfterChange(m_selection, m_shownIDs);
    showSelectionInList();
    refreshPreview();
}

void StarterLibraryView::followListSelection()
{
    // Read from the selection, not the current index, because Ctrl-click can deselect a row that
    // remains current. The choice then becomes none and the placeholder returns.
    const QModelIndexList chosen = m_list->selectionModel()->selectedIndexes();
    std::optional<QString> selection;
    if (!chosen.isEmpty() && kindOf(chosen.first()) == Kind::quiz)
        selection = chosen.first().data(StarterQuizList::idRole).toString();
    // Nothing to redo when the list reports the quiz that is already chosen.
    if (selection == m_selection)
        return;
    m_selection = selection;
    refreshPreview();
}

void StarterLibraryView::showSelectionInList()
{
    const QModelIndex row = m_selection ? m_rows->rowOf(*m_selection) : QModelIndex();
    QItemSelectionModel* selection = m_list->selectionModel();
    // Without the blocker, changing the highlight would call followListSelection() in the middle
    // of an update. It also silences the view's own connections, so scrolling and repainting are
    // done by hand below.
    const QSignalBlocker blocker(selection);
    if (row.isValid()) {
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
        revealSelection();
    } else {
        selection->clearSelection();
        // Clearing the selection leaves the current index in place, and both the arrow keys and
        // revealSelection() start from that index, so it is cleared as well.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // The view wasn't told about the change because of the blocker, so it is asked to repaint.
    m_list->viewport()->update();
}

void StarterLibraryView::revealSelection()
{
    const QModelIndex row = m_list->currentIndex();
    if (!row.isValid())
        return;
    // The first quiz of a section comes into view with its section's title above it.
    const QModelIndex above = row.siblingAtRow(row.row() - 1);
    // For a quiz at row 1 with its heading at row 0, the heading is scrolled to first and the quiz
    // second. The quiz goes last so that it ends up visible even if the list is too short for
    // both.
    if (above.isValid() && kindOf(above) == Kind::heading)
        m_list->scrollTo(above);
    m_list->scrollTo(row);
}

void StarterLibraryView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Scrolled before the list had its size, the chosen row went to the very top; now
    // that the list has its height, start from the top and bring the row into view.
    m_list->scrollToTop();
    revealSelection();
}

void StarterLibraryView::refreshPreview()
{
    const std::optional<StarterQuiz> quiz = selectedQuiz();
    // These three act on the chosen quiz and are of no use without one; Cancel stays enabled.
    for (QPushButton* button : {m_print, m_save, m_makeTest})
        button->setEnabled(quiz.has_value());
    // The last quiz's widgets and m_previewedID are kept behind the placeholder, so choosing that
    // quiz again shows it without rebuilding it.
    if (!quiz) {
        m_preview->setCurrentWidget(m_placeholder);
        return;
    }
    // If the same quiz is still chosen after a filter change, its widgets and the reader's scroll
    // position are left alone.
    if (quiz->id != m_previewedID) {
        // Another quiz: its questions replace the last one's, read from the top.
        m_previewedID = quiz->id;
        m_quizPreview = quizContent(*quiz, m_quizScroll);
        // takeWidget() hands over ownership, so the old content must be deleted here. For the
        // first quiz it returns null, which delete ignores.
        delete m_quizScroll->takeWidget();
        m_quizScroll->setWidget(m_quizPreview);
        m_quizScroll->verticalScrollBar()->setValue(0);
    }
    m_preview->setCurrentWidget(m_quizScroll);
}

// An empty quiz, from no selection or an id the library doesn't find, does nothing. The button,
// the double-click and the row menu all come through here.
void StarterLibraryView::makeTest(const std::optional<StarterQuiz>& quiz)
{
    // The model closes the browser (showStarterLibrary) once the test is made, and leaves
    // it open with a message when the quiz can't become a test.
    if (quiz)
        m_model.newTest(*quiz);
}
