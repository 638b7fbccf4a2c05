#pragma once

#include "Ovelle/Model/ModelTestSupport.h"

#include "Look/ContentPlaceholder.h"
#include "Model/AppModel.h"
#include "Screens/Review/FlagDetail.h"
#include "Screens/Review/IssueDetail.h"
#include "Screens/Review/ReviewListView.h"
#include "Screens/Review/ReviewView.h"
#include "Screens/Review/ReviewWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace ReviewTest {

// A model over a temporary library holding one test, selected and on the Review step, and
// a shown, active window with the Review step in it, fed the test after every change as
// the main window feeds its steps.
struct Harness {
    ModelTest::Library library;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<QWidget> window;
    ReviewView* view = nullptr;

    explicit Harness(const ExamDocument& document, const std::map<QUuid, QByteArray>& images = {})
    {
        EXPECT_TRUE(library.library().save(document).ok());
        if (!images.empty()) {
            EXPECT_TRUE(library.library().saveImages(images, document.exam).ok());
        }
        model = library.model();
        model->setSelectedID(document.id());
        model->setTab(AppModel::Tab::review);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new ReviewView(*model, window.get());
        layout->addWidget(view);
        QObject::connect(model.get(), &AppModel::documentsChanged, view, [this] {
            if (const ExamDocument* selected = model->selectedDocument())
                view->showDocument(*selected);
        });
        view->showDocument(*model->selectedDocument());
        window->resize(1100, 760);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
    }

    ~Harness()
    {
        window.reset();
        model.reset();
    }

    // Lets queued work run: the step's refresh, and the deletion of a replaced pane.
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const ExamDocument& document() const { return *model->selectedDocument(); }

    const ScannedSheet& sheet(const QUuid& id) const
    {
        for (const ScannedSheet& s : document().sheets)
            if (s.id == id)
                return s;
        ADD_FAILURE() << "no such sheet";
        static const ScannedSheet none;
        return none;
    }

    std::optional<Resolution> resolution(const QUuid& sheetID, const QUuid& flagID) const
    {
        for (const ReviewFlag& f : sheet(sheetID).flags)
            if (f.id == flagID)
                return f.resolution;
        return std::nullopt;
    }

    FlagDetail* flagPane() const { return qobject_cast<FlagDetail*>(view->detailPane()); }
    IssueDetail* issuePane() const { return qobject_cast<IssueDetail*>(view->detailPane()); }
    QString header() const { return view->list()->header()->text(); }

    // Sends a key to whatever holds the focus, as the keyboard does, then lets the step
    // catch up.
    static void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
        settle();
    }

    static void type(const QString& text)
    {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // QTest maps only ASCII to keys; other characters arrive as text, as an input
        // method delivers them.
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(focus, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        settle();
    }

    // The widget with that object name in the current pane.
    template <typename T>
    T* find(const QString& name) const
    {
        return view->detailPane() ? view->detailPane()->findChild<T*>(name) : nullptr;
    }
};

inline ReviewFlag flag(FlagKind kind, std::optional<int> position, std::vector<double> fills = {},
                       std::optional<int> suggestion = std::nullopt, const QString& note = {})
{
    ReviewFlag f;
    f.id = QUuid::createUuid();
    f.kind = kind;
    f.position = position;
    f.fills = std::move(fills);
    f.suggestion = suggestion;
    f.note = note;
    return f;
}

} // namespace ReviewTest
