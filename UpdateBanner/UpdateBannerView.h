#pragma once

#include "UpdateBanner.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTextEdit;

// The bar's title: the first of three that fits on one line.
enum class UpdateBannerTitle {
    full,            // "<app> <version> is available" and "You have version <current>."
    nameAndVersion,  // "<app> <version> is available"
    versionOnly,     // "Version <version>"
};

// The release notes under "What’s New": a heading, the notes as plain text in a
// read-only area up to 320 high that scrolls, and "Open Release Notes" (with a link),
// "Close" (Escape) and the install button (Return).
class UpdateBannerNotesPopover : public QFrame {
    Q_OBJECT

public:
    UpdateBannerNotesPopover(const UpdateBannerOffer& offer, QWidget* parent);

    QTextEdit* notesArea() const { return m_notes; }
    QPushButton* openNotesButton() const { return m_openNotes; }
    QPushButton* closeButton() const { return m_close; }
    QPushButton* installButton() const { return m_install; }

Q_SIGNALS:
    void openLinkRequested();
    void installRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTextEdit* m_notes;
    QPushButton* m_openNotes = nullptr;
    QPushButton* m_close;
    QPushButton* m_install;
};

// The slim bar that offers an update found in the background: a download symbol, the
// title, and the buttons for the offer's stage (What’s New, Skip This Version, Later,
// Install or Restart to Update), each with a window-wide Ctrl+Alt+Shift shortcut. A
// click hands one choice back to the banner. Shows nothing without an offer.
class UpdateBannerView : public QWidget {
    Q_OBJECT

public:
    explicit UpdateBannerView(UpdateBanner& banner, QWidget* parent = nullptr);

    // The title that fits `room`, given the widths of "<app> <version> is available" and
    // of "You have version <current>." (4 apart).
    static UpdateBannerTitle chooseTitle(int availableWidth, int currentWidth, int room);
    // Opens links from the bar and its notes (https only, checked at the click). Tests
    // replace it; null restores the desktop's browser.
    static void setLinkOpener(std::function<void(const QUrl&)> opener);

    UpdateBannerTitle title() const { return m_titleShown; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* currentVersionLabel() const { return m_current; }
    // The buttons shown now, left to right.
    QList<QPushButton*> visibleButtons() const;
    QPushButton* whatsNewButton() const { return m_whatsNew; }
    QPushButton* skipButton() const { return m_skip; }
    QPushButton* laterButton() const { return m_later; }
    QPushButton* installButton() const { return m_install; }
    bool showNotes() const { return m_popover && m_popover->isVisible(); }
    UpdateBannerNotesPopover* popover() const { return m_popover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void refreshTitle();
    void whatsNew();
    void openNotesLink();
    QPushButton* makeButton(const QString& text, Qt::Key key, const QString& hint);

    UpdateBanner& m_banner;
    QLabel* m_icon;
    QWidget* m_titleArea;
    QLabel* m_title;
    QLabel* m_current;
    QPushButton* m_whatsNew;
    QPushButton* m_skip;
    QPushButton* m_later;
    QPushButton* m_install;
    QPointer<UpdateBannerNotesPopover> m_popover;
    UpdateBannerTitle m_titleShown = UpdateBannerTitle::full;
};
