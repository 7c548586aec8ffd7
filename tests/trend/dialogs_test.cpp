// ZCURVE's dialogs, offscreen: each comes from its template of the language's number with
// its items, and the sampling and communication dialogs work through them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "trend/app/dialogs.h"
#include "trend/app/main_window.h"

namespace zm::trend {
namespace {

// Creates the application on the first call and leaves it alive for later tests, since widgets
// need one and a process may hold only one. QApplication keeps references to argc and argv, so
// both are static and outlive this call.
void qt() {
    static int argc = 1;
    static char name[] = "dialogs_test";
    static char* argv[] = {name, nullptr};
    if (qApp == nullptr) new QApplication(argc, argv);
}

// Steps run on the modal dialog as it shows, one per event-loop turn, in order.
void script_modal(std::vector<std::function<void(QDialog&)>> steps) {
    // The timer lives on the heap because this function returns before the dialog opens. Call it
    // just before the blocking dialog call, whose own event loop then fires the ticks. The list
    // needs at least one step, since a step is taken before the count is compared.
    auto* timer = new QTimer;
    // The count is shared through a pointer because the lambda holds its captures by value and
    // cannot change them.
    auto at = std::make_shared<std::size_t>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, steps, at] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // A tick with no modal dialog up uses no step, so the script waits until one appears.
        if (d == nullptr) return;
        steps[(*at)++](*d);
        if (*at == steps.size()) {
            // This runs inside the timer's own signal, so deletion is left to the event loop;
            // deleting here would destroy the lambda while it runs.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(5);
}

TEST(TrendDialogs, EveryLanguageHasItsTemplateWithItsItems) {
    qt();
    struct Case {
        int language, n, number;
        const char* caption;
        const char* cancel;
        std::vector<int> items;
    };
    const std::vector<int> sampling = {kItemSampleTime, kItemSteps, kItemEndMode, kItemCopyNames, kItemOk, kItemCancel};
    const std::vector<int> comm = {kItemProtocol, kItemDataBits, kItemPort, kItemBaud, kItemAddress, kItemOk, kItemCancel};
    const std::vector<int> info = {kItemOk, kItemCancel};
    // The numbers lie 1000 apart from one language to the next: the Info box is 5009, 6009 and
    // 7009 for languages 0, 1 and 2.
    const Case cases[] = {
        {0, kDialogSampling, 5001, "Trend", "Abbrechen", sampling},
        {1, kDialogSampling, 6001, "Trend", "Cancel", sampling},
        {2, kDialogSampling, 7001, "Tendance", "Annuler", sampling},
        {0, kDialogCommunication, 5007, "Kommunikation", "Abbrechen", comm},
        {1, kDialogCommunication, 6007, "Communication", "Cancel", comm},
        {2, kDialogCommunication, 7007, "Communication", "Annuler", comm},
        {0, kDialogInfo, 5009, "Info zum Programm", "Abbrechen", info},
        {1, kDialogInfo, 6009, "Info", "Cancel", info},
        {2, kDialogInfo, 7009, "Info sur programme", "Annuler", info},
        {7, kDialogInfo, 5009, "Info zum Programm", "Abbrechen", info}, // an unknown language: German
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialog_number(c.language, c.n), c.number);
        const auto d = make_dialog(c.number, nullptr);
        // This has to end the test on failure, as the lines below dereference the dialog.
        ASSERT_TRUE(d) << c.number;
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8(c.caption));
        for (const int id : c.items) EXPECT_NE(dialog_item(*d, id), nullptr) << c.number << " item " << id;
        EXPECT_EQ(dialog_item<QPushButton>(*d, kItemCancel)->text(), QString::fromUtf8(c.cancel));
    }
    // A number without a template has to give null, not an empty dialog.
    EXPECT_EQ(make_dialog(5002, nullptr), nullptr);
    const char* const copy[] = {"Namen kopieren", "Copy names", "Copier les noms"};
    for (int l = 0; l < 3; ++l) {
        const auto d = make_dialog(dialog_number(l, kDialogSampling), nullptr);
        EXPECT_EQ(dialog_item<QPushButton>(*d, kItemCopyNames)->text(), QString::fromUtf8(copy[l]));
    }
}

// Shown in every language, each text has the room it needs and keeps clear of the
// buttons beside it.
TEST(TrendDialogs, TextsFitAndKeepClearOfTheButtons) {
    qt();
    for (int language = 0; language < 3; ++language) {
        for (const int n : {kDialogSampling, kDialogCommunication, kDialogInfo}) {
            const auto d = make_dialog(dialog_number(language, n), nullptr);
            ASSERT_TRUE(d);
            // The dialog is shown and its pending events handled first, so that fonts and geometry
            // are settled before they are measured.
            d->show();
            QApplication::processEvents();
            const auto buttons = d->findChildren<QPushButton*>();
            for (QLabel* l : d->findChildren<QLabel*>()) {
                const int need = QFontMetrics(l->font()).horizontalAdvance(l->text());
                EXPECT_LE(need, l->contentsRect().width()) << n << "/" << language << " \"" << l->text().toStdString() << "\"";
                for (QPushButton* b : buttons) {
                    // The room the text takes within its label.
                    const QRect text(l->geometry().topLeft(), QSize(need, l->height()));
                    // The text must leave four free pixels to its right: 50 pixels of text from x
                    // = 10 end at 59, widened to 63, so a button at 63 fails and one at 64 passes.
                    // Geometries are relative to the parent, so label and button must share one.
                    EXPECT_FALSE(text.adjusted(0, 0, 4, 0).intersects(b->geometry()))
                        << n << "/" << language << " \"" << l->text().toStdString() << "\" runs into "
                        << b->text().toStdString();
                }
            }
            d->hide();
        }
    }
}

// Gives each test the application and a settings folder named after the process, so that test
// programs running side by side do not share files. The folder goes after each test.
class DialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        qt();
        folder_ = std::filesystem::temp_directory_path() / ("zm_zcurve_dialogs_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::filesystem::path folder_;
};

TEST_F(DialogWindow, SamplingCorrectsItsFieldsAndCopiesNames) {
    MainWindow w({false, 2}, folder_ / "a.ini");
    w.start();
    TrendTables& t = w.tables();
    // Longer than 16 characters, to show where the copied name is cut; the empty source below
    // covers a channel with nothing to copy.
    std::strcpy(t.channels[0].analog[0].szSource, "q:a_very_long_source_name_here");
    t.channels[0].digital[3].szSource[0] = 0;
    QString caption, shown_time, shown_steps;
    bool stayed_open_on_time = false, stayed_open_on_steps = false;
    script_modal({
        [&](QDialog& d) {
            caption = d.windowTitle();
            // Both values are too low, and each Ok corrects one field and keeps the dialog open:
            // the first turns time 0 into 1, the second turns 50 steps into 100, and the third is
            // accepted.
            dialog_item<QLineEdit>(d, kItemSampleTime)->setText("0");
            dialog_item<QLineEdit>(d, kItemSteps)->setText("50");
            dialog_item<QComboBox>(d, kItemEndMode)->setCurrentIndex(0);
            dialog_item<QPushButton>(d, kItemCopyNames)->click();
            dialog_item<QPushButton>(d, kItemOk)->click();
        },
        [&](QDialog& d) {
            stayed_open_on_time = d.isVisible();
            shown_time = dialog_item<QLineEdit>(d, kItemSampleTime)->text();
            dialog_item<QPushButton>(d, kItemOk)->click();
        },
        [&](QDialog& d) {
            stayed_open_on_steps = d.isVisible();
            shown_steps = dialog_item<QLineEdit>(d, kItemSteps)->text();
            dialog_item<QPushButton>(d, kItemOk)->click();
        },
    });
    // Returns only when the dialog has ended, 1 for Ok and 0 for Cancel, so the locals the steps
    // write to are still alive and filled in by the checks below.
    EXPECT_EQ(w.trend_sampling_dialog_proc(0), 1);
    EXPECT_EQ(caption, QString::fromUtf8("Tendance 1"));
    EXPECT_TRUE(stayed_open_on_time);
    EXPECT_EQ(shown_time, "1");
    EXPECT_TRUE(stayed_open_on_steps);
    EXPECT_EQ(shown_steps, "100");
    EXPECT_EQ(t.sets[0].ts, 1);
    EXPECT_EQ(t.sets[0].ns, 100);
    EXPECT_EQ(t.sets[0].bI, 0);
    EXPECT_STREQ(t.channels[0].analog[0].szName, "q:a_very_long_so") << "16 characters of the source";
    EXPECT_EQ(t.channels[0].analog[0].bVisible, 1);
    EXPECT_STREQ(t.channels[0].digital[3].szName, "");
    EXPECT_EQ(t.channels[0].digital[3].bVisible, 0);

    script_modal({[](QDialog& d) { dialog_item<QPushButton>(d, kItemCancel)->click(); }});
    // Differs from the 1 stored by the first run, so a Cancel that wrote the old value back would
    // show.
    t.sets[0].ts = 7;
    EXPECT_EQ(w.trend_sampling_dialog_proc(0), 0);
    EXPECT_EQ(t.sets[0].ts, 7);
}

TEST_F(DialogWindow, CommunicationBoundsTheAddressByProtocol) {
    MainWindow w({false, 1}, folder_ / "b.ini");
    w.start();
    QString caption, bits_before, bits_after, address;
    script_modal({[&](QDialog& d) {
        caption = d.windowTitle();
        bits_before = dialog_item<QLabel>(d, kItemDataBits)->text();
        // The change signal runs its handlers before this call returns, so the label can be read
        // on the next line.
        dialog_item<QComboBox>(d, kItemProtocol)->setCurrentIndex(1);
        bits_after = dialog_item<QLabel>(d, kItemDataBits)->text();
        auto* field = dialog_item<QLineEdit>(d, kItemAddress);
        field->setText("300");
        // setText does not emit textEdited, which Qt keeps for typing by the user, so the test
        // emits it to run the correction that turns 300 into 247.
        emit field->textEdited("300");
        address = field->text();
        dialog_item<QComboBox>(d, kItemPort)->setCurrentIndex(8);
        dialog_item<QComboBox>(d, kItemBaud)->setCurrentIndex(3);
        dialog_item<QPushButton>(d, kItemOk)->click();
    }});
    EXPECT_EQ(w.trend_comm_dialog_proc(), 1);
    EXPECT_EQ(caption, "Communication");
    EXPECT_EQ(bits_before, "7 Bit");
    EXPECT_EQ(bits_after, "8 Bit");
    EXPECT_EQ(address, "247");
    // Ok has to carry the choices into the link: protocol entry 1 is Modbus, port entry 8 the
    // simulation line and baud entry 3 the rate 19200.
    EXPECT_TRUE(w.link().modbus());
    EXPECT_EQ(w.link().line(), kSimulationLine);
    EXPECT_EQ(w.link().baud(), 19200);
    EXPECT_EQ(w.link().address(), 247);

    script_modal({[](QDialog& d) {
        // Picks another port before Cancel, so that a dialog storing its fields regardless would
        // change the line checked below.
        dialog_item<QComboBox>(d, kItemPort)->setCurrentIndex(2);
        dialog_item<QPushButton>(d, kItemCancel)->click();
    }});
    EXPECT_EQ(w.trend_comm_dialog_proc(), 0);
    EXPECT_EQ(w.link().line(), kSimulationLine) << "Cancel stores nothing";
}

} // namespace
} // namespace zm::trend
