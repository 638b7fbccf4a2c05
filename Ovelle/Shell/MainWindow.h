#pragma once

#include <QMainWindow>

// The one main window: titled "Ovelle", 1280 × 820 by default. Its steps (Test, Print,
// Grade, Review, Results) and the sidebar of tests are added as they are built.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
};
