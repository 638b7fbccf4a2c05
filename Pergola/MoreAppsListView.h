#pragma once

#include "MoreAppsConfig.h"
#include "MoreAppsList.h"
#include "MoreAppsRows.h"
#include "MoreAppsTexts.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// What a list view needs from its host; each part has a standard value.
struct MoreAppsViewOptions {
    // The list language ("en" or "es").
    QString languageCode = MoreAppsLanguage::code();
    // Symbol name → icon; the host may hand in its own lookup.
    MoreAppsSymbols::Lookup symbols = &MoreAppsSymbols::standard;
    // Opens a link in the default browser.
    std::function<void(const QUrl&)> openURL;
};

// One flat row button: the tile, the name over the detail, and an arrow; the whole row is
// one clickable, focusable element whose accessible name says where it leads. Texts are
// drawn as plain text.
class MoreAppsRow : public QAbstractButton {
    Q_OBJECT

public:
    MoreAppsRow(MoreAppsRowContent content, const MoreAppsSymbols::Lookup& symbols, QWidget* parent = nullptr);

    const MoreAppsRowContent& content() const { return m_content; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

Q_SIGNALS:
    void focused();

private:
    struct Geometry;
    Geometry layoutFor(int width) const;

    MoreAppsRowContent m_content;
    QPixmap m_tileSymbol;
    QIcon m_arrow;
    bool m_hovered = false;
};

// The maker's other applications in one grouped section: a row per entry, the see-all
// row in direct builds, and a footer that says where links open. It starts filled from
// its list and asks the list to refresh each time it is shown.
class MoreAppsListView : public QWidget {
    Q_OBJECT

public:
    // A list of its own: the standard loader and the process's shared start.
    explicit MoreAppsListView(const MoreAppsConfig& config, QWidget* parent = nullptr,
                              MoreAppsViewOptions options = MoreAppsViewOptions{});
    // A list the caller made (the view takes it as its child).
    MoreAppsListView(MoreAppsList* list, MoreAppsViewOptions options, QWidget* parent = nullptr);

    MoreAppsList* list() const { return m_list; }
    // The row buttons in order (entries, then the see-all row).
    std::vector<MoreAppsRow*> rows() const;
    QString footerText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();

    MoreAppsList* m_list = nullptr;
    MoreAppsViewOptions m_options;
    MoreAppsTexts m_texts;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_group = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QLabel* m_footer = nullptr;
};

// A one-line footer for other screens: the maker blurb and a button that opens the
// more-apps window through `open`.
class MoreAppsFooter : public QWidget {
    Q_OBJECT

public:
    MoreAppsFooter(const QString& appName, std::function<void()> open, const MoreAppsTexts& texts = MoreAppsTexts(),
                   QWidget* parent = nullptr);
};
