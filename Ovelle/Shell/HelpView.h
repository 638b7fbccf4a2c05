#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

// The in-app help: nine short topics on the paper side of the work, in a 520 × 560
// window-modal panel over the main window. Only the list of topics scrolls; "Done"
// (Return, Escape) closes it. Static text: it reads nothing from the model.
class HelpView : public QDialog {
    Q_OBJECT

public:
    struct Topic {
        QString symbol;
        QString title;
        QString text;
    };
    // The topics, in the order they are shown.
    static std::vector<Topic> topics();

    explicit HelpView(QWidget* parent = nullptr);
};

// One topic drawn as one piece, so a screen reader reads its title and text together
// and never the symbol: the symbol in the accent colour, the title in bold, the text
// below it wrapped to the width it is given and always shown in full.
class HelpTopicRow : public QWidget {
    Q_OBJECT

public:
    HelpTopicRow(HelpView::Topic topic, QWidget* parent = nullptr);

    const HelpView::Topic& topic() const { return m_topic; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont titleFont() const;
    QRect textRect(int width) const;

    HelpView::Topic m_topic;
    QPixmap m_symbol;  // the symbol in the accent colour at the last paint's pixel ratio
};
