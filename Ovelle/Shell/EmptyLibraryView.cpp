/*
 * Shows the start screen for an empty library, with three buttons that each lead to a model call.
 * The constructor builds the layout, connects the buttons and binds Return to the first of them.
 * The view keeps no state of its own beyond the model reference and the buttons.
 */
#include "Shell/EmptyLibraryView.h"

#include "Model/AppModel.h"
#include "Look/Appearance.h"

#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

// The click handlers use the model by reference, so it must outlive this view.
EmptyLibraryView::EmptyLibraryView(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_newTest(new QPushButton(QStringLiteral("New Test"), this))
    , m_starterQuiz(new QPushButton(QStringLiteral("Start from a Starter Quiz\u2026"), this))
    , m_sampleClass(new QPushButton(QStringLiteral("Try the Sample Class"), this))
{
    setObjectName(QStringLiteral("emptyLibrary"));

    m_newTest->setObjectName(QStringLiteral("newTest"));
    Appearance::makeProminent(m_newTest);
    m_starterQuiz->setToolTip(QStringLiteral("Ready-made 10-question quizzes for grades 3 to 8, with the answer key and a "
                                             "question sheet to print"));
    m_sampleClass->setToolTip(QStringLiteral("Grade a made-up class\u2019s scanned sheets, with no printing or scanning"));
    auto* actions = new QWidget(this);
    auto* buttons = new QVBoxLayout(actions);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Default spacing is off so that the explicit gaps are exact: 8 pixels below the first button
    // and 4 below the second.
    buttons->setSpacing(0);
    buttons->addWidget(m_newTest, 0, Qt::AlignHCenter);
    buttons->addSpacing(8);
    buttons->addWidget(m_starterQuiz, 0, Qt::AlignHCenter);
    buttons->addSpacing(4);
    buttons->addWidget(m_sampleClass, 0, Qt::AlignHCenter);
    // A shared minimum width lines the buttons up, while a longer label can still widen its own.
    for (QPushButton* button : {m_newTest, m_starterQuiz, m_sampleClass})
        button->setMinimumWidth(220);
    Appearance::layOutEmptyState(this, QStringLiteral("checklist"), QStringLiteral("No Tests Yet"),
                                 QStringLiteral("Make a test, print its answer sheets, then grade the whole class\u2019s "
                                                "scan at once. Nothing leaves your computer."),
                                 actions, 440);

    connect(m_newTest, &QPushButton::clicked, this, [this] { m_model.newTest(); });
    connect(m_starterQuiz, &QPushButton::clicked, this, [this] {
        // Skips the call when the starter library is already showing.
        if (!m_model.showStarterLibrary())
            m_model.setShowStarterLibrary(true);
    });
    connect(m_sampleClass, &QPushButton::clicked, this, [this] { m_model.openSampleClass(); });

    // A default button means nothing outside a dialog; Return is given to the view
    // instead, for the whole window while this view shows.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Qt reports the main Return key and the keypad's Enter as different keys, so each gets
        // its own shortcut.
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Going through click() gives the keys the same path as the mouse, and a disabled button
        // ignores them.
        connect(shortcut, &QShortcut::activated, m_newTest, &QPushButton::click);
    }
}
