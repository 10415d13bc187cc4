#pragma once

#include "fake_window_shell.h"
#include "page/main_page.h"

#include <QTest>

// A board as the window shows it: 1200 x 720 unless told, on screen so that clicks reach it
// and updates are painted; the window fills its screen, as under cage.
struct ShownBoard {
    FakeWindowShell shell;
    MainPage page;

    explicit ShownBoard(const BoardSettings& settings = {}, QSize size = {1200, 720}) : shell(QSizeF(size)), page(shell, settings)
    {
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }
};
