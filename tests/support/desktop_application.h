#pragma once
// A test program's Qt application on a desktop of its own (x_desktop.h): the desktop comes up
// before the application that runs on it, and the application goes before it.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x_desktop.h"

namespace zm::test {

class DesktopApplication : public ::testing::Environment {
public:
    // `desktop` points to the desktop while it is up (null before and after).
    DesktopApplication(XDesktop*& desktop, std::vector<std::pair<int, int>> monitors, WindowManager manager,
                       std::string name)
        : desktop_(desktop), monitors_(std::move(monitors)), manager_(manager), name_(std::move(name)) {}

    void SetUp() override {
        desktop_ = new XDesktop(monitors_, manager_);
        ASSERT_TRUE(desktop_->ok()) << desktop_->error();
        argv_[0] = name_.data();
        new QApplication(argc_, argv_);
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override {
        delete QApplication::instance();
        delete desktop_;
        desktop_ = nullptr;
    }

private:
    XDesktop*& desktop_;
    std::vector<std::pair<int, int>> monitors_;
    WindowManager manager_;
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
};

} // namespace zm::test
