#pragma once
// A QGuiApplication for the whole run of a test that measures or draws
// text (fonts need the application object).

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace orx::test {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "orx-test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

// Registers the environment once per test program.
inline ::testing::Environment* const kGuiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

} // namespace orx::test
