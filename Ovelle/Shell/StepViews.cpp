/*
 * Turns a tab into the widget that shows that step. makeStepView() builds a new view on each call
 * and hands it the model and the parent widget; a tab matched by no case gets a PlaceholderStep,
 * which shows the step's title above the test's title.
 */
#include "Shell/ScreenHooks.h"

#include "Screens/Test/BuilderView.h"
#include "Screens/Grade/GradingView.h"
#include "Screens/Results/ReportView.h"
#include "Screens/Review/ReviewView.h"
#include "Screens/Print/SheetsView.h"
#include "Look/StepView.h"
#include "Look/Appearance.h"
#include "Look/TextStyles.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Stands in for a step whose screen is not part of the app yet: it names the step, so
// the window, the switcher and the menus can be used around it.
class PlaceholderStep : public StepView {
public:
    PlaceholderStep(AppModel::Tab tab, AppModel& model, QWidget* parent)
        : StepView(model, parent), m_test(new QLabel(this))
    {
        setObjectName(QStringLiteral("step-") + AppModel::rawValue(tab));
        auto* name = new QLabel(AppModel::title(tab), this);
        name->setTextFormat(Qt::PlainText);
        name->setFont(TextStyles::placeholderTitle(font()));
        // QLabel guesses the format by default, so a test title that looks like HTML would be
        // rendered as markup instead of shown as typed.
        m_test->setTextFormat(Qt::PlainText);
        m_test->setWordWrap(true);
        m_test->setAlignment(Qt::AlignCenter);
        Appearance::setSecondary(m_test);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch(1);
        layout->addWidget(name, 0, Qt::AlignHCenter);
        layout->addWidget(m_test, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }

    void showDocument(const ExamDocument& document) override
    {
        const QString text = document.exam.title;
        if (m_test->text() != text)
            m_test->setText(text);
    }

private:
    QLabel* m_test;
};

} // namespace

StepView* makeStepView(AppModel::Tab tab, AppModel& model, QWidget* parent)
{
    // Without a default label, a compiler can warn when a tab is added to the enum but not here.
    switch (tab) {
    case AppModel::Tab::builder:
        return new BuilderView(model, parent);


    case AppModel::Tab::sheets:
        return new SheetsView(model, parent);


    case AppModel::Tab::grading:
        return new GradingView(model, parent);


    case AppModel::Tab::review:
        return new ReviewView(model, parent);


    case AppModel::Tab::report:
        return new ReportView(model, parent);
    }
    // Reached only when no case returned, so the caller still gets a view instead of null.
    return new PlaceholderStep(tab, model, parent);
}
