/*
 * Builds the pane on which one flag of a scanned sheet is settled. The constructor picks a body by
 * the flag's kind; answer buttons, roster rows and answer keys each make a Resolution and hand it
 * to settle(), which stores it in the model and then asks for the next open item. Undo, Include
 * Sheet and the mark-all button call the model directly and don't move on. On a student-ID flag
 * the search text refills RosterModel, while RosterList and DownToList turn keys into the same
 * pick a click makes. The pane works on its own copies of the document, sheet and flag, so showing
 * a change takes a new pane.
 */
#include "Screens/Review/FlagDetail.h"

#include "Screens/Review/ReviewRules.h"
#include "Screens/Review/ReviewWidgets.h"
#include "Look/TextStyles.h"
#include "Look/Appearance.h"

#include <QAbstractListModel>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <functional>

namespace {

// Returns a bare widget with a vertical layout already installed and no margins of its own, so
// nested blocks line up with the pane's 24 pixel border. Callers reach the layout again through
// columnLayout().
QWidget* column(QWidget* parent, int spacing)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// The cast is unchecked, so pass only widgets made by column(); one with a horizontal layout or
// none would give a bad pointer.
QVBoxLayout* columnLayout(QWidget* widget)
{
    return static_cast<QVBoxLayout*>(widget->layout());
}

// The layout starts without a parent. The caller has to give it one with addLayout() or
// setLayout(), which also takes over ownership and reparents the widgets put in it.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The body of an answer flag. It holds the keyboard focus when the pane is shown; the keys
// themselves are the pane's, so they act wherever in the pane the focus went.
class AnswerBody : public QWidget {
public:
    explicit AnswerBody(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("answerBody"));
        // Strong focus takes clicks as well as Tab, so a click on an empty part of the body brings
        // the focus back to it.
        setFocusPolicy(Qt::StrongFocus);
    }
};

// ---- The roster list ---------------------------------------------------------------------

class RosterModel : public QAbstractListModel {
public:
    // Custom roles start above Qt::UserRole so that they can't collide with the roles Qt itself
    // asks for.
    enum Role { idRole = Qt::UserRole + 1, hasSheetRole };

    // The set of taken IDs is fixed for the model's life; only the list of students is replaced,
    // as the search text changes.
    RosterModel(QSet<QString> taken, QObject* parent) : QAbstractListModel(parent), m_taken(std::move(taken)) {}

    // Replaces all rows at once. The reset makes attached views drop their current row and
    // selection, so after each search no row is current until the list gets one again, in
    // focusInEvent() or from DownToList.
    void setStudents(std::vector<Student> students)
    {
        beginResetModel();
        m_students = std::move(students);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // A flat list has no children, so a valid parent has no rows.
        return parent.isValid() ? 0 : static_cast<int>(m_students.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row check keeps an index taken before a reset from reading past the end of a list
        // that has since become shorter.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const Student& student = m_students[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            // Rows show the sort name, while the accessible text below uses the display name and
            // adds the ID, which the delegate paints separately.
            return student.sortName();
        case idRole:
            return student.id;
        case hasSheetRole:
            // Worked out at each request against m_taken, not stored with the student.
            return ReviewRules::hasSheet(student, m_taken);
        case Qt::AccessibleTextRole:
            return QStringLiteral("Use ") + student.displayName() + QStringLiteral(", ID ") + student.id;
        default:
            return {};
        }
    }

private:
    QSet<QString> m_taken;
    std::vector<Student> m_students;
};

// Lays a row out from both ends: the ID in a fixed column on the left, the "has a sheet" note on
// the right when it applies, and the name in whatever is left between them.
class RosterDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The height depends on the font alone, never on the row's content. The list is set to
        // uniform item sizes and counts on that: a font 16 pixels high gives 26 for every row.
        return {option.rect.width(), QFontMetrics(option.font).height() + 10};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for many rows, so the font and pen changed here must be put
        // back by the restore() at the end.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        const bool focused = option.state & QStyle::State_HasFocus;
        const QPalette& palette = option.palette;
        // Text and highlight come from the Active colour group whatever the window's state, so the
        // marked row looks the same while the focus is in the search field.
        QColor text = palette.color(QPalette::Active, QPalette::Text);
        QColor secondary = Appearance::secondaryText(palette);
        // Selected and focused rows are painted alike. The ID and note then take the highlighted
        // text colour too, because the secondary grey is meant for the plain background.
        if (selected || focused) {
            painter->fillRect(option.rect, palette.color(QPalette::Active, QPalette::Highlight));
            text = palette.color(QPalette::Active, QPalette::HighlightedText);
            secondary = text;
        } else if (option.state & QStyle::State_MouseOver) {
            // Hover uses the inactive highlight at 40 percent opacity, which keeps it apart from
            // the full highlight of the chosen row.
            QColor hover = palette.color(QPalette::Inactive, QPalette::Highlight);
            hover.setAlphaF(0.4f);
            painter->fillRect(option.rect, hover);
        }
        const QRect area = option.rect.adjusted(8, 0, -8, 0);
        const QFontMetrics metrics(option.font);
        painter->setFont(option.font);
        painter->setPen(secondary);
        // The ID is cut at 66 pixels inside a column of 70, which leaves at least 4 between a long
        // ID and the name.
        painter->drawText(QRect(area.left(), area.top(), 70, area.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(RosterModel::idRole).toString(), Qt::ElideRight, 66));
        // The right edge still free for the name; the note moves it left when there is one.
        int right = area.right();
        if (index.data(RosterModel::hasSheetRole).toBool()) {
            // The note has to be measured with the caption font it is drawn in; the row font's
            // metrics would give the wrong width. Its colour is the secondary pen still set from
            // the ID.
            const QFont caption = TextStyles::caption(option.font);
            const QString note = QStringLiteral("has a sheet");
            const int width = QFontMetrics(caption).horizontalAdvance(note);
            painter->setFont(caption);
            painter->drawText(QRect(right - width, area.top(), width, area.height()), Qt::AlignRight | Qt::AlignVCenter,
                              note);
            right -= width + 8;
        }
        // The note may have left the caption font on the painter, so the row font is set again
        // before the name.
        painter->setFont(option.font);
        painter->setPen(text);
        // In a row 300 wide starting at 0, area runs from 8 to 291, so the name starts at 78 and
        // gets 291 - 8 - 70 = 213 pixels. A note 60 wide takes another 68 and leaves 145. The
        // floor of 0 covers a row too narrow for all three.
        const QRect name(area.left() + 70, area.top(), std::max(0, right - area.left() - 70), area.height());
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data().toString(), Qt::ElideRight, name.width()));
        painter->restore();
    }
};

// Space, Return or Enter on the current row picks it, as a click does.
class RosterList : public QListView {
public:
    // The list knows nothing about resolutions: it only reports the chosen index through pick.
    RosterList(std::function<void(const QModelIndex&)> pick, QWidget* parent)
        : QListView(parent), m_pick(std::move(pick))
    {
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Enter on the numeric keypad carries KeypadModifier, so that one is masked out; with
        // Ctrl, Shift or another modifier held the key goes to QListView as usual.
        const int key = event->key();
        if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && currentIndex().isValid()
            && !(event->modifiers() & ~Qt::KeypadModifier)) {
            // A repeat from a held key is swallowed without a pick. Passing it on would let the
            // base class act on it, and picking would assign a student again.
            event->accept();
            if (!event->isAutoRepeat())
                m_pick(currentIndex());
            return;
        }
        QListView::keyPressEvent(event);
    }

    // Gives the list a current row if it has none, so that Space or Return has something to act on
    // straight away. A row that is already current is kept.
    void focusInEvent(QFocusEvent* event) override
    {
        if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
            setCurrentIndex(model()->index(0, 0));
        QListView::focusInEvent(event);
    }

    // Turns off the view's own type-ahead, so typed letters don't move the current row; finding a
    // student by text is left to the search field.
    void keyboardSearch(const QString&) override {}

private:
    std::function<void(const QModelIndex&)> m_pick;
};

// Down in the search field goes on to the list, so the keyboard can reach a row at once;
// Return picks the student when the search has narrowed the list to that one row (a
// search that leaves several rows, or none, picks nobody).
class DownToList : public QObject {
public:
    // The filter is a child of the search field and is deleted with it. It keeps plain pointers to
    // the list and the field, so both must last as long as events can reach it.
    DownToList(QListView* list, std::function<void(const QModelIndex&)> pick, QLineEdit* search)
        : QObject(search), m_list(list), m_pick(std::move(pick)), m_search(search)
    {
    }

protected:
    // Returning true keeps the key from the line edit. Any key not handled here, such as Return
    // with three rows showing, goes on to the field as if there were no filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // The row count is up to date with the text, because the model is refilled directly
            // from textChanged. The check for an empty search matters on a roster of one student:
            // the list has one row there before anything is typed, and Return must not pick it.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !(key->modifiers() & ~Qt::KeypadModifier) && m_list->model()
                && m_list->model()->rowCount() == 1 && !m_search->text().trimmed().isEmpty()) {
                if (!key->isAutoRepeat())
                    m_pick(m_list->model()->index(0, 0));
                return true;
            }
            if (key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier && m_list->model()
                && m_list->model()->rowCount() > 0) {
                // Moving the focus can make row 0 current by itself, but only when the list had no
                // current row. Setting it afterwards makes Down start at the top even if another
                // row was current before.
                m_list->setFocus(Qt::TabFocusReason);
                m_list->setCurrentIndex(m_list->model()->index(0, 0));
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QListView* m_list;
    std::function<void(const QModelIndex&)> m_pick;
    QLineEdit* m_search;
};

} // namespace

// ---- The pane --------------------------------------------------------------------------------

FlagDetail::FlagDetail(AppModel& model, const ExamDocument& document, const ScannedSheet& sheet,
                       const ReviewFlag& flag, const AppModel::ReviewItem& item, QWidget* parent)
    : QWidget(parent), m_model(model), m_document(document), m_sheet(sheet), m_flag(flag), m_item(item)
{
    setObjectName(QStringLiteral("flagDetail"));
    // On flags without an answer body focusTarget() returns the pane itself, so it has to accept
    // the focus.
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    layout->addWidget(makeHeader());
    // Only makeAnswerBody() sets m_answerBody, and that pointer is what turns on the answer keys
    // in keyPressEvent(). There is no default: a new kind without a case here would show a header
    // and footer with nothing between.
    switch (m_flag.kind) {
    case FlagKind::blank:
    case FlagKind::double_:
    case FlagKind::faint:
        layout->addWidget(makeAnswerBody());
        break;
    case FlagKind::studentID:
        layout->addWidget(makeStudentBody());
        break;
    case FlagKind::missingPage:
        layout->addWidget(makeMissingPageBody());
        break;
    }
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: palette(mid);"));
    divider->setFixedHeight(1);
    layout->addWidget(divider);
    layout->addWidget(makeFooter());
    // Takes up the spare height, so the content stays together at the top.
    layout->addStretch(1);
}

// Receives the keys that the focused child left unhandled, as Qt passes those up to the parent.
// ReviewRules decides what a key means, given the number of choices and whether a suggestion is on
// offer; on flags without an answer body it isn't asked at all.
void FlagDetail::keyPressEvent(QKeyEvent* event)
{
    // Keys typed into a field never get here: a field takes them first.
    const ReviewRules::AnswerKey key =
        m_answerBody ? ReviewRules::answerKey(event->key(), event->modifiers(), m_document.exam.choiceCount,
                                              ReviewRules::offersSuggestion(m_flag))
                     : ReviewRules::AnswerKey{};
    // The base class ignores the event, which lets it travel on to the widgets around the pane.
    if (key.action == ReviewRules::AnswerKey::Action::none) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before the repeat check, so a held answer key stops here and doesn't reach a
    // parent.
    event->accept();
    // A key held down would settle flag after flag with the same answer.
    if (event->isAutoRepeat())
        return;
    switch (key.action) {
    case ReviewRules::AnswerKey::Action::choice:
        settle(Resolution::makeChoice(key.choice));
        break;
    case ReviewRules::AnswerKey::Action::blank:
        settle(Resolution::makeBlank());
        break;
    case ReviewRules::AnswerKey::Action::useSuggestion:
        // The optional is checked again before it is read, so a flag without a suggestion is left
        // as it is.
        if (m_flag.suggestion)
            settle(Resolution::makeChoice(*m_flag.suggestion));
        break;
    // Already returned above; the case is listed so that the switch covers the action.
    case ReviewRules::AnswerKey::Action::none:
        break;
    }
}

QWidget* FlagDetail::focusTarget() const
{
    // The const_cast is needed because this is const in a const method, while the caller must be
    // able to set the focus on the result.
    return m_answerBody ? m_answerBody : const_cast<FlagDetail*>(this);
}

QString FlagDetail::search() const
{
    // The search field exists only when the roster has students and the typed ID only when it has
    // none, so at most one of these two getters returns any text.
    return m_search ? m_search->text() : QString();
}

QString FlagDetail::typedID() const
{
    return m_typedID ? m_typedID->text() : QString();
}

// Call it on a newly built pane. setText() emits textChanged, so restoring the search also filters
// the roster again, and restoring an ID also enables its button. A text whose field this pane
// doesn't have is dropped.
void FlagDetail::restoreTexts(const QString& search, const QString& typedID)
{
    if (m_search && !search.isEmpty())
        m_search->setText(search);
    if (m_typedID && !typedID.isEmpty())
        m_typedID->setText(typedID);
}

// The common end of the answer, student, accept and leave-out paths. The decision is stored before
// moving on, so that the search for the next open item sees this one as settled. An item that
// isn't a flag has nowhere to store a resolution and is left alone.
void FlagDetail::settle(const Resolution& resolution)
{
    if (m_item.kind != AppModel::ReviewItem::Kind::flag)
        return;
    m_model.setResolution(resolution, m_item.flag, m_item.sheet);
    m_model.selectNextOpenItem(m_item);
}

// Reached from both the button and Return in the field. Return works even while the button is
// disabled, so the test for digits is repeated here.
void FlagDetail::useTypedID()
{
    if (!m_typedID)
        return;
    const QString digits = ReviewRules::typedDigits(m_typedID->text());
    if (digits.isEmpty())
        return;
    // The digits are already copied, so the field can be emptied. This has to come before
    // settle(), which changes the model and may lead to a new pane: text still in the field could
    // be carried over into it.
    m_typedID->clear();
    settle(Resolution::makeStudent(digits));
}

// Takes back both things that can have settled this flag: the sheet's exclusion and the flag's own
// resolution. With both set, one press clears both; std::nullopt makes the flag open again.
void FlagDetail::undo()
{
    if (m_sheet.excluded)
        m_model.setExcluded(false, m_sheet.id);
    if (m_item.kind == AppModel::ReviewItem::Kind::flag)
        m_model.setResolution(std::nullopt, m_item.flag, m_item.sheet);
}

// ---- Header ---------------------------------------------------------------------------------

QWidget* FlagDetail::makeHeader()
{
    // Two labels are always there; the note and the decision add a line each only when present, so
    // the header has two to four lines.
    QWidget* header = column(this, 4);
    QVBoxLayout* layout = columnLayout(header);
    QLabel* title = TextStyles::plainLabel(ReviewRules::flagTitle(m_document.exam, m_sheet, m_flag), header, true);
    title->setObjectName(QStringLiteral("flagTitle"));
    title->setFont(TextStyles::paneTitle(font()));
    layout->addWidget(title);
    QLabel* subtitle = TextStyles::plainLabel(ReviewRules::flagSubtitle(m_document, m_sheet), header, true);
    subtitle->setObjectName(QStringLiteral("flagSubtitle"));
    Appearance::setSecondary(subtitle);
    layout->addWidget(subtitle);
    if (!m_flag.note.isEmpty()) {
        QLabel* note = TextStyles::plainLabel(m_flag.note, header, true);
        note->setObjectName(QStringLiteral("flagNote"));
        note->setFont(TextStyles::callout(font()));
        layout->addWidget(note);
    }
    // Shown for a flag that is already settled, so that a decision can be seen when coming back to
    // it.
    if (m_flag.resolution) {
        QWidget* settled = ReviewStyle::settledLabel(ReviewRules::resolutionText(*m_flag.resolution), header);
        settled->setObjectName(QStringLiteral("flagResolution"));
        layout->addWidget(settled);
    }
    return header;
}

// ---- Answer flags ---------------------------------------------------------------------------

QWidget* FlagDetail::makeAnswerBody()
{
    const int choices = m_document.exam.choiceCount;
    const bool offersUse = ReviewRules::offersSuggestion(m_flag);
    auto* body = new AnswerBody(this);
    // Set while the pane is being built; from here on keyPressEvent() and focusTarget() treat this
    // as an answer flag.
    m_answerBody = body;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // Without a picture that decodes, the body simply starts with the fill bars or the answer
    // buttons.
    if (const std::optional<QImage> crop = ReviewStyle::decodedImage(m_flag.crop)) {
        // Under a shadow the accessible label describes the picture without giving fill values, in
        // line with the bars being left out below.
        auto* view = new CropView(*crop, QSize(560, 150), ReviewStyle::color(ReviewTint::orange, palette()),
                                  flaggedInShadow(m_sheet, m_flag)
                                      ? QStringLiteral("Scanned bubbles for this question, under a shadow.")
                                      : ReviewRules::bubblesLabel(m_flag.fills),
                                  body);
        view->setObjectName(QStringLiteral("bubbleRow"));
        layout->addWidget(view, 0, Qt::AlignHCenter);
    }
    // In a shadow the fills measure the shadow as much as the marks: the picture tells.
    if (!flaggedInShadow(m_sheet, m_flag))
        layout->addWidget(new FillBars(m_flag.fills, body));

    QWidget* answer = column(body, 8);
    QLabel* heading = TextStyles::plainLabel(QStringLiteral("The answer is"), answer, true);
    heading->setFont(TextStyles::headline(font()));
    columnLayout(answer)->addWidget(heading);
    QHBoxLayout* buttons = row(10);
    // An earlier decision only marks its button as selected. The buttons stay usable, so another
    // choice can replace it without Undo.
    const std::optional<Resolution>& decided = m_flag.resolution;
    // Choices count from 0: with a choiceCount of 5 the loop makes buttons 0 to 4, and the same
    // number goes into the resolution.
    for (int choice = 0; choice < choices; ++choice) {
        const bool selected = decided && decided->kind == Resolution::Kind::choice && decided->choice == choice;
        // Comparing the optional with an int is false when it is empty, so without a suggestion no
        // button is marked as suggested.
        auto* button = new ChoiceButton(choice, selected, m_flag.suggestion == choice, answer);
        button->setObjectName(QStringLiteral("choice") + Choices::letter(choice));
        // choice is captured by value, since the loop variable is gone by the time of the click.
        connect(button, &QAbstractButton::clicked, this, [this, choice] { settle(Resolution::makeChoice(choice)); });
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    auto* blank = new CapsuleButton(QStringLiteral("Blank"), decided && decided->kind == Resolution::Kind::blank, answer);
    blank->setObjectName(QStringLiteral("blank"));
    blank->setToolTip(QStringLiteral("No answer (Delete)"));
    connect(blank, &QAbstractButton::clicked, this, [this] { settle(Resolution::makeBlank()); });
    buttons->addWidget(blank, 0, Qt::AlignVCenter);
    if (offersUse) {
        // Read without a check, so this relies on offersSuggestion() being true only for a flag
        // whose suggestion is set.
        const int suggestion = *m_flag.suggestion;
        auto* use = Appearance::pushButton(QStringLiteral("Use ") + Choices::letter(suggestion), answer);
        use->setObjectName(QStringLiteral("useSuggestion"));
        use->setToolTip(QStringLiteral("Take the darkest mark (Return)"));
        // Tab can reach the button, but a click on it doesn't take the focus away from where it
        // was.
        use->setFocusPolicy(Qt::TabFocus);
        connect(use, &QPushButton::clicked, this, [this, suggestion] { settle(Resolution::makeChoice(suggestion)); });
        buttons->addWidget(use, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    columnLayout(answer)->addLayout(buttons);
    QLabel* hint = TextStyles::plainLabel(ReviewRules::answerKeysHint(flaggedInShadow(m_sheet, m_flag)), answer, true);
    hint->setObjectName(QStringLiteral("answerKeysHint"));
    hint->setFont(TextStyles::caption(font()));
    Appearance::setSecondary(hint);
    columnLayout(answer)->addWidget(hint);
    layout->addWidget(answer);

    // ReviewRules decides by returning a title or nothing whether the button appears at all.
    if (const std::optional<QString> markAll = ReviewRules::markAllTitle(m_sheet, m_flag)) {
        auto* button = Appearance::pushButton(*markAll, body);
        button->setObjectName(QStringLiteral("markAllBlank"));
        button->setFocusPolicy(Qt::TabFocus);
        const QUuid sheet = m_sheet.id;
        // Acts on the whole sheet, not just this flag, so it goes straight to the model and not
        // through settle().
        connect(button, &QPushButton::clicked, this, [this, sheet] { m_model.markBlanksAsBlank(sheet); });
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    return body;
}

// ---- Student-ID flags -----------------------------------------------------------------------

QWidget* FlagDetail::makeStudentBody()
{
    QWidget* body = column(this, 14);
    body->setObjectName(QStringLiteral("studentBody"));
    // Comes first when there is a name picture or a read name, because its suggestions can settle
    // the flag without a search.
    if (m_sheet.nameCrop || m_sheet.name)
        columnLayout(body)->addWidget(makeNameBlock());

    QHBoxLayout* idRow = row(20);
    idRow->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    const QString readAs = m_sheet.readID.isEmpty() ? QStringLiteral("nothing") : m_sheet.readID;
    // The flag's own picture is preferred and the sheet's ID picture stands in when the flag has
    // none. If neither decodes, the column of controls stands alone.
    if (const std::optional<QImage> crop = ReviewStyle::decodedImage(m_flag.crop ? m_flag.crop : m_sheet.idCrop)) {
        auto* view = new CropView(*crop, QSize(220, 0), ReviewStyle::color(ReviewTint::purple, palette()),
                                  QStringLiteral("Scanned student ID bubbles, read as ") + readAs, body);
        view->setObjectName(QStringLiteral("idCrop"));
        idRow->addWidget(view, 0, Qt::AlignTop);
    }

    QWidget* idColumn = column(body, 10);
    QVBoxLayout* ids = columnLayout(idColumn);
    QLabel* read = TextStyles::plainLabel(ReviewRules::readAsText(m_sheet), idColumn);
    read->setObjectName(QStringLiteral("readAs"));
    read->setFont(TextStyles::headline(font()));
    ids->addWidget(read);

    // With a roster the student is picked from the list; without one there is nothing to pick
    // from, so the ID is typed. The fields of the other branch stay null, which the getters,
    // restoreTexts() and useTypedID() check for.
    if (!m_document.roster.students.empty()) {
        m_search = new QLineEdit(idColumn);
        m_search->setObjectName(QStringLiteral("rosterSearch"));
        m_search->setPlaceholderText(QStringLiteral("Search the roster"));
        m_search->setClearButtonEnabled(true);
        m_search->setFixedWidth(240);
        ids->addWidget(m_search);

        // Held through a shared pointer that the textChanged handler below also captures, so the
        // index lives as long as that connection needs it.
        const std::shared_ptr<const StudentIndex> index = m_model.studentIndex(m_document.roster);
        auto* students = new RosterModel(ReviewRules::takenIDs(m_document, m_sheet), this);
        // An empty search text fills the list for the first time, before anything has been typed.
        students->setStudents(ReviewRules::rosterChoices(*index, m_document, m_sheet, {}));
        // One pick serves the mouse, the list's keys and Return in the search field, so all three
        // settle in the same way. The ID is read from the row before settle() changes anything.
        const auto pick = [this, students](const QModelIndex& index) {
            settle(Resolution::makeStudent(students->data(index, RosterModel::idRole).toString()));
        };
        m_roster = new RosterList(pick, idColumn);
        m_roster->setObjectName(QStringLiteral("rosterList"));
        m_roster->setModel(students);
        m_roster->setItemDelegate(new RosterDelegate(m_roster));
        m_roster->setMouseTracking(true);
        // Lets the view measure one row and use it for all. It holds only while
        // RosterDelegate::sizeHint() gives each row the same height.
        m_roster->setUniformItemSizes(true);
        m_roster->setAccessibleName(QStringLiteral("Roster"));
        m_roster->setFixedSize(340, 220);
        m_roster->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        connect(m_roster, &QListView::clicked, this, pick);
        // Filters from the full index at each change, not from the rows now showing, so deleting a
        // letter brings students back.
        connect(m_search, &QLineEdit::textChanged, this, [this, students, index](const QString& text) {
            students->setStudents(ReviewRules::rosterChoices(*index, m_document, m_sheet, text));
        });
        // Has to follow the creation of m_roster, whose pointer the filter keeps.
        m_search->installEventFilter(new DownToList(m_roster, pick, m_search));
        ids->addWidget(m_roster);
    } else {
        m_typedID = new QLineEdit(idColumn);
        m_typedID->setObjectName(QStringLiteral("typedID"));
        m_typedID->setPlaceholderText(QStringLiteral("Student ID"));
        m_typedID->setFixedWidth(180);
        // Counts every character typed, not only digits.
        m_typedID->setMaxLength(40);
        ids->addWidget(m_typedID);
        m_useTypedID = Appearance::pushButton(QStringLiteral("Use This ID"), idColumn);
        m_useTypedID->setObjectName(QStringLiteral("useTypedID"));
        // The field starts empty, and textChanged fires only on a change, so the first state is
        // set by hand.
        m_useTypedID->setEnabled(false);
        ids->addWidget(m_useTypedID, 0, Qt::AlignLeft);
        // The button follows the digits that can be used, not the raw text: spaces or letters
        // alone leave it disabled.
        connect(m_typedID, &QLineEdit::textChanged, this, [this](const QString& text) {
            m_useTypedID->setEnabled(!ReviewRules::typedDigits(text).isEmpty());
        });
        connect(m_typedID, &QLineEdit::returnPressed, this, [this] { useTypedID(); });
        connect(m_useTypedID, &QPushButton::clicked, this, [this] { useTypedID(); });
    }

    // Present only when ReviewRules gives a title for it. It settles with an accept, which carries
    // no student ID, unlike the picks above.
    if (const std::optional<QString> keep = ReviewRules::keepIDTitle(m_sheet)) {
        auto* button = Appearance::pushButton(*keep, idColumn);
        button->setObjectName(QStringLiteral("keepID"));
        button->setToolTip(QStringLiteral("Grade it under the ID as read"));
        connect(button, &QPushButton::clicked, this, [this] { settle(Resolution::makeAccept()); });
        ids->addWidget(button, 0, Qt::AlignLeft);
    }
    idRow->addWidget(idColumn, 0, Qt::AlignTop);
    idRow->addStretch(1);
    columnLayout(body)->addLayout(idRow);
    return body;
}

// Called only when the sheet has a name picture or a read name. Either can be missing, so the
// texts below test m_sheet.name each time before reading it.
QWidget* FlagDetail::makeNameBlock()
{
    QWidget* block = column(this, 8);
    block->setObjectName(QStringLiteral("nameBlock"));
    QVBoxLayout* layout = columnLayout(block);
    QLabel* heading = TextStyles::plainLabel(QStringLiteral("Name on the Sheet"), block, true);
    heading->setFont(TextStyles::headline(font()));
    layout->addWidget(heading);

    if (const std::optional<QImage> crop = ReviewStyle::decodedImage(m_sheet.nameCrop)) {
        const QString label = m_sheet.name ? QStringLiteral("Scanned name line, read as ") + m_sheet.name->text
                                           : QStringLiteral("Scanned name line, not readable");
        auto* view = new CropView(*crop, QSize(460, 60), ReviewStyle::color(ReviewTint::purple, palette()), label, block);
        view->setObjectName(QStringLiteral("nameCrop"));
        layout->addWidget(view, 0, Qt::AlignLeft);
    }
    QLabel* reads = TextStyles::plainLabel(m_sheet.name ? QStringLiteral("Reads as \u201c") + m_sheet.name->text
                                                               + QStringLiteral("\u201d")
                                                         : QStringLiteral("The name couldn\u2019t be read."),
                                            block, true);
    reads->setObjectName(QStringLiteral("nameReadsAs"));
    Appearance::setSecondary(reads);
    layout->addWidget(reads);

    // Matches come from the roster, so without one the block shows only what was read.
    if (!m_document.roster.students.empty()) {
        const std::vector<NameMatch> matches =
            NameMatcher::matches(m_sheet.name, m_model.studentIndex(m_document.roster)->names, 3);
        if (!matches.empty()) {
            // Worked out once for all the suggestions below.
            const QSet<QString> taken = ReviewRules::takenIDs(m_document, m_sheet);
            QHBoxLayout* suggestions = row(8);
            for (const NameMatch& match : matches) {
                const QString name = match.student.displayName();
                // A copy of its own, so that the click handler doesn't depend on the matches,
                // which are gone when this method returns.
                const QString id = match.student.id;
                const bool likely = match.strength == NameMatch::Strength::likely;
                const QString strength = likely ? QStringLiteral("Likely") : QStringLiteral("Possible");
                // A student who already has a sheet is still offered and can be picked; the text
                // and the accessible description just say so.
                const bool has = ReviewRules::hasSheet(match.student, taken);
                // A likely match with ID 1042 whose student has a sheet reads "Likely · ID 1042 ·
                // has a sheet" under the name. Any strength other than likely is shown as
                // possible.
                auto* button = new SuggestionButton(
                    name, strength + QStringLiteral(" \u00b7 ID ") + id + (has ? QStringLiteral(" \u00b7 has a sheet") : QString()),
                    likely, block);
                button->setObjectName(QStringLiteral("suggestion"));
                button->setAccessibleName(QStringLiteral("Use ") + name + QStringLiteral(", ID ") + id);
                button->setAccessibleDescription(strength + QStringLiteral(" match from the name line")
                                                 + (has ? QStringLiteral(". This student already has a sheet") : QString()));
                // Qt tooltips treat text that looks like HTML as rich text, and the name is roster
                // data, so it goes through plainToolTip().
                button->setToolTip(TextStyles::plainToolTip(QStringLiteral("This sheet is ") + name + QStringLiteral("\u2019s")));
                connect(button, &QPushButton::clicked, this, [this, id] { settle(Resolution::makeStudent(id)); });
                suggestions->addWidget(button);
            }
            suggestions->addStretch(1);
            layout->addLayout(suggestions);
        } else {
            // Tells a name that was read but matched nobody from one that couldn't be read at all.
            QLabel* none = TextStyles::plainLabel(
                m_sheet.name ? QStringLiteral("No one on the roster looks like that name. Pick the student below.")
                             : QStringLiteral("Pick the student below."),
                block, true);
            none->setObjectName(QStringLiteral("noSuggestion"));
            none->setFont(TextStyles::callout(font()));
            layout->addWidget(none);
        }
    }
    // Recognition runs here, on the teacher's own machine; the picking stays theirs.
    QLabel* note = TextStyles::plainLabel(QStringLiteral("Suggestions from the name line, read on this computer. Check "
                                                          "the name before you pick: nothing is assigned until you do."),
                                           block, true);
    note->setFont(TextStyles::caption(font()));
    Appearance::setSecondary(note);
    layout->addWidget(note);
    return block;
}

// ---- Missing pages ----------------------------------------------------------------------------

QWidget* FlagDetail::makeMissingPageBody()
{
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("missingPageBody"));
    QHBoxLayout* layout = row(12);
    body->setLayout(layout);
    auto* grade = Appearance::pushButton(QStringLiteral("Grade With Those Answers Blank"), body);
    grade->setObjectName(QStringLiteral("gradeWithBlanks"));
    Appearance::makeProminentWithFocusRing(grade);
    // Settles with the same kind of accept as the keep-ID button: the sheet stands as it is.
    connect(grade, &QPushButton::clicked, this, [this] { settle(Resolution::makeAccept()); });
    layout->addWidget(grade, 0, Qt::AlignVCenter);
    // The underscore is needed because "or" is an operator word in C++.
    QLabel* or_ = TextStyles::plainLabel(QStringLiteral("Or scan the missing page and grade it again."), body, true);
    Appearance::setSecondary(or_);
    layout->addWidget(or_, 1, Qt::AlignVCenter);
    return body;
}

// ---- Footer ---------------------------------------------------------------------------------

QWidget* FlagDetail::makeFooter()
{
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("flagFooter"));
    QHBoxLayout* layout = row(8);
    footer->setLayout(layout);
    // Undo has something to take back when the flag is settled or the sheet is left out, whichever
    // way that came about.
    if (m_flag.resolution || m_sheet.excluded) {
        auto* undo = Appearance::pushButton(QStringLiteral("Undo"), footer);
        undo->setObjectName(QStringLiteral("undo"));
        // The explicit this-> is needed: the local button of the same name hides the method here.
        connect(undo, &QPushButton::clicked, this, [this] { this->undo(); });
        layout->addWidget(undo);
    }
    layout->addStretch(1);
    const QString tip = QStringLiteral("Keep this sheet out of scores, the gradebook and the report");
    if (m_sheet.excluded) {
        auto* include = Appearance::pushButton(QStringLiteral("Include Sheet"), footer);
        include->setObjectName(QStringLiteral("includeSheet"));
        include->setToolTip(tip);
        const QUuid sheet = m_sheet.id;
        // Lifts only the exclusion and keeps the flag's resolution, where Undo clears both. The
        // view stays on this item.
        connect(include, &QPushButton::clicked, this, [this, sheet] { m_model.setExcluded(false, sheet); });
        layout->addWidget(include);
    } else {
        auto* leave = Appearance::pushButton(QStringLiteral("Leave Sheet Out"), footer);
        leave->setObjectName(QStringLiteral("leaveSheetOut"));
        leave->setToolTip(tip);
        // Goes through settle(), so leaving the sheet out is stored as this flag's decision and
        // moves on to the next open item.
        connect(leave, &QPushButton::clicked, this, [this] { settle(Resolution::makeExclude()); });
        layout->addWidget(leave);
    }
    return footer;
}
