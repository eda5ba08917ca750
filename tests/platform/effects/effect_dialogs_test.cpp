// The effects' parameter dialogs as the user meets them.
#include "platform/effects/effect_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Runs `open` and looks at the dialog it shows before cancelling it.
void inspect(const std::function<bool()>& open, const std::function<void(QDialog*)>& look)
{
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen = true;
        look(d);
        d->reject();
    });
    EXPECT_FALSE(open());
    EXPECT_TRUE(seen);
}

TEST(EffectDialogs, TitlesAreNotCut)
{
    orx::effects::SharpenParams sharpen{};
    orx::effects::BlurParams blur{};
    orx::effects::BrightnessContrastParams bc{};
    const std::function<bool()> opens[] = {
        [&] { return orx::effects::editSharpen(nullptr, sharpen); },
        [&] { return orx::effects::editBlur(nullptr, blur); },
        [&] { return orx::effects::editBrightnessContrast(nullptr, bc); },
    };
    for (const auto& open : opens)
        inspect(open, [](QDialog* d) {
            // The title's text and the title bar's own buttons fit.
            const int title = QFontMetrics(d->font()).horizontalAdvance(d->windowTitle());
            EXPECT_GE(d->width(), title + 100) << d->windowTitle().toStdString();
        });
}

} // namespace
