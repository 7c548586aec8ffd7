// The trend window library: the recorder headless (bounded history, end modes, scrolling
// back, cursor readout, scales) and the exported calls over offscreen windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "platform/trendwin/trend_recorder.h"
#include "platform/trendwin/trend_window.h"
#include "tests/support/decimal_comma_qt.h"
#include "tests/support/user_close.h"
#include "zcurvelib.h"

namespace zm::trendwin {
namespace {

// One sample whose analog values are n, n+1, ... and whose digital state k is bit k of n.
void feed(TrendRecorder& r, int n) {
    float v[kAnalog];
    std::int32_t s[kDigital];
    for (int k = 0; k < kAnalog; ++k) v[k] = static_cast<float>(n + k);
    for (int k = 0; k < kDigital; ++k) s[k] = (n >> k) & 1;
    r.cycle(v, s);
}

TEST(TrendRecorder, StopModeKeepsExactlyItsStepsAndSaysSo) {
    TrendRecorder r(1000, 5, EndMode::stop, kAnalog, kDigital);
    float v[kAnalog] = {};
    int results[7];
    for (int i = 0; i < 7; ++i) {
        v[0] = static_cast<float>(i);
        results[i] = r.cycle(v, nullptr);
    }
    EXPECT_EQ((std::vector<int>(results, results + 7)), (std::vector<int>{0, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(r.size(), 5);
    EXPECT_EQ(r.value(4, 0), 4.0f); // the samples after the end were not taken
    r.reset();
    EXPECT_EQ(r.size(), 0);
    EXPECT_EQ(r.cycle(v, nullptr), 0);
}

TEST(TrendRecorder, RollingHistoryIsBoundedAndHoldsTheNewest) {
    TrendRecorder r(500, 100, EndMode::roll, kAnalog, kDigital);
    for (int n = 0; n < 350; ++n) feed(r, n);
    EXPECT_EQ(r.size(), 100);
    EXPECT_EQ(r.first_sample(), 250);
    EXPECT_EQ(r.value(0, 0), 250.0f);
    EXPECT_EQ(r.value(99, 6), 355.0f);
    EXPECT_EQ(r.state(99, 0), (349 & 1) == 1);
    EXPECT_EQ(r.state(99, 3), ((349 >> 3) & 1) == 1);
    // Step counts beyond the library's bound are cut to it; memory stays bounded.
    EXPECT_EQ(TrendRecorder(1000, 1 << 30, EndMode::roll, 7, 12).steps(), kMaxSteps);
    EXPECT_EQ(TrendRecorder(1000, -3, EndMode::roll, 99, -1).steps(), kMinSteps);
}

TEST(TrendRecorder, ScrollingBackStaysOnItsSamplesAndWithinTheHistory) {
    TrendRecorder r(1000, 50, EndMode::roll, kAnalog, kDigital);
    r.set_visible_steps(10);
    for (int n = 0; n < 30; ++n) feed(r, n);
    EXPECT_EQ(r.view_begin(), 20);
    EXPECT_EQ(r.view_end(), 30);
    r.scroll(5);
    EXPECT_EQ(r.value(r.view_begin(), 0), 15.0f);
    feed(r, 30); // the view keeps showing the same samples
    EXPECT_EQ(r.value(r.view_begin(), 0), 15.0f);
    r.scroll(1000); // no further back than the oldest sample
    EXPECT_EQ(r.view_begin(), 0);
    for (int n = 31; n < 120; ++n) feed(r, n); // ...also when the oldest ones roll away
    EXPECT_EQ(r.view_begin(), 0);
    EXPECT_EQ(r.value(0, 0), 70.0f);
    r.scroll(-1000);
    EXPECT_EQ(r.scroll_back(), 0);
    EXPECT_EQ(r.view_end(), r.size());
    // Fewer samples than the view: it starts at the first one.
    TrendRecorder few(1000, 50, EndMode::roll, kAnalog, kDigital);
    feed(few, 0);
    few.scroll(3);
    EXPECT_EQ(few.view_begin(), 0);
    EXPECT_EQ(few.view_end(), 1);
}

TEST(TrendRecorder, CursorReadsTheSampleUnderItUntilItRollsAway) {
    TrendRecorder r(2000, 20, EndMode::roll, kAnalog, kDigital);
    r.set_visible_steps(11);
    EXPECT_FALSE(r.readout()); // nothing recorded
    for (int n = 0; n < 20; ++n) feed(r, n);
    r.set_cursor_at(0.5); // the middle of samples 9..19
    auto c = r.readout();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sample, 14);
    EXPECT_EQ(c->time_ms, 28000);
    EXPECT_EQ(c->values[0], 14.0f);
    EXPECT_EQ(c->values[6], 20.0f);
    EXPECT_TRUE(c->states[1]); // 14 = 0b1110
    EXPECT_FALSE(c->states[0]);
    feed(r, 20); // the cursor stays on sample 14
    EXPECT_EQ(r.readout()->sample, 14);
    for (int n = 21; n < 35; ++n) feed(r, n);
    EXPECT_FALSE(r.readout()); // sample 14 was dropped
    r.set_cursor_at(1.5);
    EXPECT_FALSE(r.readout());
    r.set_cursor_at(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(r.readout());
}

TEST(TrendRecorder, ScalesNeverDivideByZero) {
    struct Case {
        float min, max;
        float value;
        double position;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0, 150, 75, 0.5}, {-50, 50, 50, 1.0}, {150, 0, 0, 0.0}, // reversed: read as 0..150
        {10, 10, 10, 0.0},  {nan, 100, 50, 0.5}, {0, 100, 200, 2.0},
    };
    for (const Case& c : cases) {
        TrendRecorder r(1000, 10, EndMode::roll, kAnalog, kDigital);
        zcl_channel_config cfg = default_channels();
        cfg.analog[2].fScaleMin = c.min;
        cfg.analog[2].fScaleMax = c.max;
        r.set_channels(cfg, nullptr);
        const double p = r.position(c.value, 2);
        EXPECT_TRUE(std::isfinite(p)) << c.min << ".." << c.max;
        EXPECT_NEAR(p, c.position, 1e-6) << c.min << ".." << c.max;
    }
}

TEST(TrendRecorder, ChannelSettingsFromOutsideAreTerminatedAndBounded) {
    TrendRecorder r(1000, 10, EndMode::roll, 3, 4);
    zcl_channel_config cfg = default_channels();
    std::memset(cfg.analog[0].szName, 'A', sizeof cfg.analog[0].szName);
    std::memset(cfg.digital[15].szSource, 'B', sizeof cfg.digital[15].szSource);
    cfg.iScaleLeft = 7; // beyond the three channels drawn
    cfg.iScaleRight = -4;
    r.set_channels(cfg, nullptr);
    EXPECT_EQ(std::strlen(r.channels().analog[0].szName), 16u);
    EXPECT_EQ(std::strlen(r.channels().digital[15].szSource), 32u);
    EXPECT_EQ(r.axis_channel(0), 2);
    EXPECT_EQ(r.axis_channel(1), 0);
    // Only the user's edits count as a change, and asking with clear forgets it.
    EXPECT_FALSE(r.take_changed(true));
    r.set_channels_by_user(cfg);
    EXPECT_TRUE(r.take_changed(false));
    EXPECT_TRUE(r.take_changed(true));
    EXPECT_FALSE(r.take_changed(true));
}

class TrendExports : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "trend_test";
        static char* argv[] = {name, nullptr};
        if (qApp == nullptr) new QApplication(argc, argv);
    }
};

TEST_F(TrendExports, HandlesAreCheckedAndBlocksRoundTrip) {
    const intptr_t h = ApTrendCreate(nullptr, 7, 2000, 100, 1, 7, 12);
    ASSERT_NE(h, 0);
    EXPECT_EQ(ApTrendSetTitle(h, "0123456789ABCDEFtoo long"), 0);
    zcl_channel_config c{};
    zcl_extra_config e{};
    c.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    e.cbSize = ZCL_EXTRA_CONFIG_BYTES;
    ASSERT_EQ(ApTrendGetChannelConfig(h, &c, &e), 0);
    std::strcpy(c.analog[3].szName, "flow");
    c.analog[3].fScaleMax = 42.5f;
    c.digital[11].bVisible = 0;
    ASSERT_EQ(ApTrendSetChannelConfig(h, &c, &e), 0);
    zcl_channel_config back{};
    back.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    ASSERT_EQ(ApTrendGetChannelConfig(h, &back, nullptr), 0);
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
    EXPECT_EQ(ApTrendIsChannelConfigChanged(h, 1), 0); // set by the program, not the user

    zcl_channel_config wrong{};
    wrong.cbSize = 1000;
    EXPECT_LT(ApTrendGetChannelConfig(h, &wrong, nullptr), 0);
    EXPECT_LT(ApTrendSetChannelConfig(h, &wrong, nullptr), 0);

    EXPECT_EQ(ApTrendDestroy(h), 0);
    const float v[7] = {};
    const int32_t s[12] = {};
    for (const intptr_t stale : {h, intptr_t{0}, intptr_t{-1}}) {
        EXPECT_LT(ApTrendDestroy(stale), 0);
        EXPECT_LT(ApTrendCycle(stale, v, s, 1), 0);
        EXPECT_LT(ApTrendReset(stale), 0);
        EXPECT_EQ(ApTrendIsVisible(stale), 0);
    }
    EXPECT_EQ(ApTrendCreate(nullptr, 7, 0, 100, 1, 7, 12), 0);
}

TEST_F(TrendExports, ClosingTheWindowEndsTheCyclesUntilShownAgain) {
    const intptr_t h = ApTrendCreate(nullptr, 7, 1000, 3, 0, 7, 12);
    const float v[7] = {1, 2, 3, 4, 5, 6, 7};
    const int32_t s[12] = {1};
    EXPECT_EQ(ApTrendIsVisible(h), 0);
    ApTrendShowFrame(h, 5);
    EXPECT_NE(ApTrendIsVisible(h), 0);
    EXPECT_EQ(ApTrendCycle(h, v, s, 1), 0);
    // The window is a top-level widget of its own, closed as the user closes it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            zm::test::close_as_user(w);
    }
    EXPECT_EQ(ApTrendIsVisible(h), 0);
    EXPECT_EQ(ApTrendCycle(h, v, s, 1), -1);
    ApTrendShowFrame(h, 5);
    ApTrendReset(h);
    EXPECT_EQ(ApTrendCycle(h, v, s, 1), 0);
    EXPECT_EQ(ApTrendCycle(h, v, s, 0), 0);
    EXPECT_EQ(ApTrendCycle(h, v, s, 0), 1); // the third of three steps ends the recording
    ApTrendDestroy(h);
}

// A host that set a German desktop's locale, its widgets German too. The channel dialog
// shows the scale limits with a point and takes a typed point and a typed comma as the
// decimal point; the scale labels the window draws are the ones it draws in "C".
TEST_F(TrendExports, ScalesShowAndTakeAPointInAGermanHost) {
    const intptr_t h = ApTrendCreate(nullptr, 7, 1000, 100, 1, 2, 0);
    ASSERT_NE(h, 0);
    zcl_channel_config c{};
    c.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    ASSERT_EQ(ApTrendGetChannelConfig(h, &c, nullptr), 0);
    c.bAbsTime = 0; // the time since the start: the same text in every run
    c.iScaleLeft = 0;
    c.iScaleRight = 1;
    c.analog[0].fScaleMin = -2.5f;
    c.analog[0].fScaleMax = 1234.5f;
    c.analog[1].fScaleMin = 0;
    c.analog[1].fScaleMax = 0.75f;
    ASSERT_EQ(ApTrendSetChannelConfig(h, &c, nullptr), 0);
    const float v[7] = {1.5f, 0.25f};
    const int32_t s[12] = {};
    for (int i = 0; i < 5; ++i) ApTrendCycle(h, v, s, 0);
    ASSERT_EQ(ApTrendSetTitle(h, "scales"), 0);
    ApTrendShowFrame(h, 1);
    const auto picture = [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "scales") return w->grab().toImage();
        }
        return QImage();
    };
    QImage classic;
    {
        zm::test::ClassicDesktop c_desktop;
        classic = picture();
    }
    ASSERT_FALSE(classic.isNull());

    zm::test::GermanDesktop german;
    ASSERT_TRUE(german.ok());
    EXPECT_TRUE(picture() == classic) << "the scale labels follow the locale";

    std::vector<std::string> shown;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible()) return;
        answer.stop();
        const QList<QDoubleSpinBox*> fields = d->findChildren<QDoubleSpinBox*>();
        for (QDoubleSpinBox* f : fields) shown.push_back(f->text().toStdString());
        // The limits of X1, as a user types them: a click into the field, all of it chosen, the keys.
        for (const auto& [index, keys] : {std::pair{0, "-0.25"}, std::pair{1, "55,5"}}) {
            if (index >= fields.size()) break;
            auto* edit = fields[index]->findChild<QLineEdit*>();
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, keys);
        }
        QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    answer.start(10);
    EXPECT_EQ(ApTrendChannelConfigDialog(h), 0);
    answer.stop();
    EXPECT_EQ(shown, (std::vector<std::string>{"-2.500", "1234.500", "0.000", "0.750"}));
    ASSERT_EQ(ApTrendGetChannelConfig(h, &c, nullptr), 0);
    EXPECT_EQ(c.analog[0].fScaleMin, -0.25f);
    EXPECT_EQ(c.analog[0].fScaleMax, 55.5f);
    EXPECT_EQ(c.analog[1].fScaleMax, 0.75f);
    EXPECT_EQ(ApTrendDestroy(h), 0);
}

// A window of two analog channels named `first` and `second` (1252 bytes).
intptr_t two_named_channels(const char* first, const char* second) {
    const intptr_t h = ApTrendCreate(nullptr, 7, 1000, 100, 1, 2, 0);
    zcl_channel_config set{};
    set.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    EXPECT_EQ(ApTrendGetChannelConfig(h, &set, nullptr), 0);
    std::strcpy(set.analog[0].szName, first);
    std::strcpy(set.analog[1].szName, second);
    EXPECT_EQ(ApTrendSetChannelConfig(h, &set, nullptr), 0);
    return h;
}

// The channel dialog of `h`, answered once it shows: `answer` gets its name fields, then OK
// is clicked. The names the host gets back.
std::vector<std::string> names_after_dialog(intptr_t h,
                                            const std::function<void(std::vector<QLineEdit*>&)>& answer) {
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible())
            return;
        answering.stop();
        std::vector<QLineEdit*> names;
        for (QLineEdit* e : d->findChildren<QLineEdit*>()) {
            if (qobject_cast<QAbstractSpinBox*>(e->parentWidget()) == nullptr)
                names.push_back(e);
        }
        EXPECT_EQ(names.size(), 2u);
        if (names.size() == 2)
            answer(names);
        QTest::mouseClick(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    answering.start(10);
    EXPECT_EQ(ApTrendChannelConfigDialog(h), 0);
    answering.stop();
    zcl_channel_config c{};
    c.cbSize = ZCL_CHANNEL_CONFIG_BYTES;
    EXPECT_EQ(ApTrendGetChannelConfig(h, &c, nullptr), 0);
    return {c.analog[0].szName, c.analog[1].szName};
}

// The field clicked, all of it selected, the clipboard pasted over it, as a user does.
void paste_over(QLineEdit* name, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
}

// A channel's name pasted with a line break into the channel dialog, as a user pastes it:
// the name holds a blank there, as its field shows it, and goes to the host so. Another
// channel's name keeps its 1252 ellipsis ("\x85", whose Latin-1 twin is a Unicode line end)
// through the dialog.
TEST_F(TrendExports, AChannelNamePastedWithALineBreakIsOneLine) {
    const intptr_t h = two_named_channels("", "Kessel\x85");
    QString shown;
    const auto names = names_after_dialog(h, [&](std::vector<QLineEdit*>& fields) {
        paste_over(fields[0], QStringLiteral("Kessel\r\nrechts"));
        shown = fields[0]->text();
    });
    EXPECT_EQ(shown, QStringLiteral("Kessel rechts"));
    EXPECT_EQ(names, (std::vector<std::string>{"Kessel rechts", "Kessel\x85"}));
    EXPECT_EQ(ApTrendDestroy(h), 0);
}

// The names are the device's 1252 text: the bytes 0x80 to 0x9F show as the characters they
// are ("\x80\x84\x85\x96" as "€„…–"), and those typed go back as their bytes; a character
// 1252 does not have is a '?', as in the tool's fields, and a pasted C1 control a blank.
TEST_F(TrendExports, ChannelNamesAreShownAndTypedAs1252) {
    const intptr_t h = two_named_channels("\x80\x84\x85\x96", "");
    QString shown, typed;
    const auto names = names_after_dialog(h, [&](std::vector<QLineEdit*>& fields) {
        shown = fields[0]->text();
        paste_over(fields[1], QStringLiteral("\u0080x\u009f"));
        QTest::keyClick(fields[1], Qt::Key_Home);
        // Each character as a keyboard gives it: a key with its text.
        for (const QChar c : QStringLiteral("K\u2026\u20ac\u201e\u2013\u03a9"))
            QTest::sendKeyEvent(QTest::Click, fields[1], Qt::Key_unknown, QString(c), Qt::NoModifier);
        typed = fields[1]->text();
    });
    EXPECT_EQ(shown, QStringLiteral("\u20ac\u201e\u2026\u2013"));
    EXPECT_EQ(typed, QStringLiteral("K\u2026\u20ac\u201e\u2013\u03a9 x "));
    EXPECT_EQ(names, (std::vector<std::string>{"\x80\x84\x85\x96", "K\x85\x80\x84\x96? x "}));
    EXPECT_EQ(ApTrendDestroy(h), 0);
}

// The host destroys a window while the window's channel dialog runs (from a timer of its
// own, inside the dialog's loop): the dialog ends, the dialog call says the window is gone,
// and the window goes once the dialog has returned, not under it.
TEST_F(TrendExports, DestroyedWhileItsChannelDialogRunsTheWindowGoesAfterIt) {
    const intptr_t h = ApTrendCreate(nullptr, 7, 1000, 100, 1, 7, 12);
    ASSERT_NE(h, 0);
    ApTrendShowFrame(h, 5);
    int destroyed = 1;
    bool dialog_was_open = false;
    QTimer host;
    QObject::connect(&host, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        if (d == nullptr || !d->isVisible()) return;
        host.stop();
        dialog_was_open = true;
        QTest::keyClicks(d->findChild<QLineEdit*>(), "gone");
        destroyed = ApTrendDestroy(h);
    });
    host.start(10);
    EXPECT_LT(ApTrendChannelConfigDialog(h), 0);
    host.stop();
    EXPECT_TRUE(dialog_was_open);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog stays";
    EXPECT_EQ(ApTrendIsVisible(h), 0);
    EXPECT_LT(ApTrendDestroy(h), 0);
}

// The rows of the middle column where the curve's red lies, for a red curve of constant
// value on a 0..100 scale.
std::vector<int> red_rows(float value) {
    TrendRecorder r(1000, 10, EndMode::roll, kAnalog, 0);
    zcl_channel_config cfg = default_channels();
    for (int k = 1; k < kAnalog; ++k) cfg.analog[k].bVisible = 0;
    cfg.analog[0].crLine = 0x0000FF; // red
    cfg.analog[0].fScaleMin = 0;
    cfg.analog[0].fScaleMax = 100;
    r.set_channels(cfg, nullptr);
    const float v[kAnalog] = {value};
    for (int i = 0; i < 10; ++i)
        r.cycle(v, nullptr);
    QImage image(400, 300, QImage::Format_RGB32);
    QPainter p(&image);
    paint_trend(p, image.rect(), r, 1);
    p.end();
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixel(200, y) == qRgb(255, 0, 0)) rows.push_back(y);
    }
    return rows;
}

TEST(TrendPaint, CurveLiesAtItsScalePosition) {
    const int top = 24, bottom = 300 - 20 - 1; // plot margins without digital lanes
    const std::vector<int> middle = red_rows(50);
    ASSERT_FALSE(middle.empty());
    EXPECT_NEAR(middle.front(), (top + bottom) / 2, 2);
    // Beyond the scale the pen pins at the edge, as a recorder's does.
    EXPECT_EQ(red_rows(150), std::vector<int>{top});
    EXPECT_EQ(red_rows(-50), std::vector<int>{bottom});
}

} // namespace
} // namespace zm::trendwin
