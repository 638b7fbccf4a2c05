#include "Shell/EmptyLibraryView.h"

#include "Model/AppModel.h"
#include "Shell/Appearance.h"
#include "Shell/Symbols.h"

#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

EmptyLibraryView::EmptyLibraryView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_newTest(new QPushButton(QStringLiteral("New Test"), this))
    , m_starterQuiz(new QPushButton(QStringLiteral("Start from a Starter Quiz\u2026"), this))
{
    setObjectName(QStringLiteral("emptyLibrary"));

    auto* symbol = new QLabel(this);
    symbol->setPixmap(Symbols::tinted(QStringLiteral("checklist"), 44, Appearance::secondaryText(palette()),
                                      devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setMinimumHeight(48);

    auto* title = new QLabel(QStringLiteral("No Tests Yet"), this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(Appearance::scaledFont(font(), 1.6, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);

    auto* description = new QLabel(QStringLiteral("Make a test, print its answer sheets, then grade the whole class\u2019s "
                                                  "scan at once. Nothing leaves your computer."),
                                   this);
    description->setTextFormat(Qt::PlainText);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    Appearance::setSecondary(description);

    m_newTest->setObjectName(QStringLiteral("newTest"));
    Appearance::makeProminent(m_newTest);
    m_starterQuiz->setToolTip(QStringLiteral("Ready-made 10-question quizzes for grades 3 to 8, with the answer key and a "
                                             "question sheet to print"));
    for (QPushButton* button : {m_newTest, m_starterQuiz})
        button->setMinimumWidth(220);

    // One centred column: the description wraps to its width, never to a sliver.
    auto* column = new QWidget(this);
    column->setFixedWidth(440);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(symbol);
    stack->addSpacing(10);
    stack->addWidget(title);
    stack->addSpacing(6);
    stack->addWidget(description);
    stack->addSpacing(20);
    stack->addWidget(m_newTest, 0, Qt::AlignHCenter);
    stack->addSpacing(8);
    stack->addWidget(m_starterQuiz, 0, Qt::AlignHCenter);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch(3);
    layout->addWidget(column, 0, Qt::AlignHCenter);
    layout->addStretch(4);

    connect(m_newTest, &QPushButton::clicked, this, [this] { m_model.newTest(); });
    connect(m_starterQuiz, &QPushButton::clicked, this, [this] {
        if (!m_model.showStarterLibrary())
            m_model.setShowStarterLibrary(true);
    });

    // A default button means nothing outside a dialog; Return is given to the view
    // instead, for the whole window while this view shows.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, m_newTest, &QPushButton::click);
    }
}
