// The tool's dialogs from templates on Qt, opened through the main window's menu and
// driven by mouse clicks and keys on the widgets the dialog layer made, as a user drives
// them; what each dialog then did to the engineering, the link or its own controls is
// checked. Message boxes go to the scripted prompt.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/qt_dialogs.h"
#include "platform/ui/strings.h"
#include "tests/editor/shell_fixture.h"
#include "tool/app/pictures.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/model/param_template.h"
#include "tool/online/comm_settings.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/device_selection.h"
#include "tool/settings/project_dialogs.h"
#include "tool/sheet/dialogs/number_dialogs.h"
#include "tool/sheet/dialogs/param_dialog.h"
#include "tool/sheet/dialogs/timing_dialogs.h"
#include "tool/sheet/qt/sheet_window.h"
#include "tool/sheet/sheet_geometry.h"

namespace zm::editor::test {
namespace {

// A drive of one dialog: it gets the dialog once it is the modal window.
using Drive = std::function<void(QDialog&)>;

template <typename W = QWidget> W* control(QDialog& d, int id) {
    auto* w = d.findChild<W*>(QStringLiteral("control%1").arg(id));
    EXPECT_NE(w, nullptr) << "control " << id;
    return w;
}

QString text_of(QDialog& d, int id) {
    if (auto* l = d.findChild<QLabel*>(QStringLiteral("control%1").arg(id)))
        return l->text();
    if (auto* e = d.findChild<QLineEdit*>(QStringLiteral("control%1").arg(id)))
        return e->text();
    if (auto* b = d.findChild<QAbstractButton*>(QStringLiteral("control%1").arg(id)))
        return b->text();
    ADD_FAILURE() << "no text control " << id;
    return {};
}

void click(QDialog& d, int id, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* w = control(d, id);
    if (w == nullptr) {
        return;
    }
    // A check box or round button takes clicks on its box and text, not beyond.
    const bool boxed = qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr;
    QTest::mouseClick(w, Qt::LeftButton, mods, boxed ? QPoint(5, w->height() / 2) : w->rect().center());
}

// Clicks entry i of a list, with Ctrl or Shift for a selection of several.
void click_entry(QDialog& d, int id, int i, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    auto* list = control<QListWidget>(d, id);
    ASSERT_NE(list, nullptr);
    ASSERT_LT(i, list->count());
    const QRect r = list->visualItemRect(list->item(i));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, r.center());
}

// Replaces an edit's text as typed: a click into it, everything selected, the keys.
void type_into(QDialog& d, int id, const QString& text) {
    auto* e = control<QLineEdit>(d, id);
    if (e == nullptr)
        return;
    QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty()) {
        QTest::keyClick(e, Qt::Key_Delete);
    } else {
        QTest::keyClicks(e, text);
    }
}

QStringList entries(QDialog& d, int id) {
    QStringList out;
    if (auto* l = d.findChild<QListWidget*>(QStringLiteral("control%1").arg(id))) {
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text().trimmed();
    }
    return out;
}

class DialogInputTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        dialog_layer = &layer_;
        start();
        window->resize(1400, 1000);
        window->show();
        events();
    }

    model::Model& m() { return shell->model(); }
    model::EngineeringTables& t() { return m().tables; }

    // Blocks of a type at the given numbers, without a time group; the first one current
    // and selected, as a click on it leaves it.
    void blocks(int type, std::initializer_list<int> numbers) {
        for (const int number : numbers) {
            const int row = m().project.append_block_row(m().types.get_type_index(type));
            ASSERT_GE(row, 0);
            model::fill_block_defaults(m(), row);
            t().row(row).block_number = number;
            t().row(row).sample_code = 0;
            t().row(row).x = 100 + 300 * (row % 4);
            t().row(row).y = 100 + 200 * (row / 4);
        }
        select_row(0);
    }
    // A click on the block's body on the sheet.
    void select_row(int row) {
        auto& sheet = window->sheet_window()->sheet();
        sheet.place_all_geometry();
        const auto& g = sheet.geometry.get_block_rect(row);
        const QPointF p(t().row(row).x + (g[0] + g[2]) / 2 - sheet.view.scroll_x,
                        t().row(row).y + g[3] / 2 - sheet.view.scroll_y);
        QWidget* canvas = &window->sheet_window()->canvas();
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, p, canvas->mapToGlobal(p), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &e);
        }
        events();
        EXPECT_EQ(t().current_block_row, row);
    }
    int row_of(int number) {
        for (int r = 0; r < t().block_count; ++r) {
            if (t().row(r).block_number == number)
                return r;
        }
        return -1;
    }

    // Clicks the menu item of the command (a trigger of its action) and drives the
    // template dialogs it opens, one drive each in the order they come up; a dialog that
    // a drive leaves open is cancelled, so that the test ends. The number of drives run.
    std::size_t through_menu(int command, std::vector<Drive> drives) {
        QAction* action = window->menus().action(command);
        EXPECT_NE(action, nullptr) << command;
        EXPECT_TRUE(action && action->isEnabled()) << command;
        std::size_t next = 0;
        // Dialogs whose drive runs (a drive may open the next dialog over its own), and
        // those whose drive has returned.
        std::vector<QPointer<QDialog>> driving, driven;
        const auto in = [](const std::vector<QPointer<QDialog>>& v, QDialog* d) {
            return std::find(v.begin(), v.end(), d) != v.end();
        };
        // A timer does not fire again while its own call runs, and a drive may open the
        // next dialog: each look is a timer of its own, started before the drive.
        // Looks still pending when the command has returned find `finished` and stop.
        const auto finished = std::make_shared<bool>(false);
        const auto look = std::make_shared<std::function<void()>>();
        *look = [&, finished, self = std::weak_ptr<std::function<void()>>(look)] {
            if (*finished) {
                return;
            }
            if (const auto again = self.lock()) {
                QTimer::singleShot(1, [again] { (*again)(); });
            }
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || !d->isVisible() || in(driving, d)) {
                return;
            }
            if (in(driven, d) || next >= drives.size()) {
                // Left open by its drive, or not expected: ended as Cancel would.
                d->reject();
                return;
            }
            driving.emplace_back(d);
            // The window the user works in is the active one (its function keys).
            d->activateWindow();
            QApplication::processEvents();
            drives[next++](*d);
            driving.pop_back();
            driven.emplace_back(d);
        };
        QTimer::singleShot(0, [look] { (*look)(); });
        QTimer::singleShot(0, [&] {
            if (action) {
                action->trigger();
            }
            *finished = true;
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        events();
        return next;
    }

    platform::QtDialogs layer_{nullptr, named_icon};
};

namespace timing = timing_ids;

// The timing dialog moves blocks between groups by the mouse: one block by a click,
// several by Ctrl and Shift clicks; a click on the dialog's background sends the selected
// blocks back to the unassigned list; OK writes the codes.
TEST_F(DialogInputTest, TimingDialogMovesBlocksPickedByMouse) {
    blocks(1, {100, 101, 102, 103});
    const std::size_t ran =
        through_menu(cmd::kTiming, {[&](QDialog& d) {
                         ASSERT_EQ(entries(d, timing::kUnassignedList).size(), 4);
                         click_entry(d, timing::kUnassignedList, 0);
                         EXPECT_TRUE(text_of(d, timing::kSelectionText).contains("=100"))
                             << text_of(d, timing::kSelectionText).toStdString();
                         click(d, timing::kGroupButtons[14]); // 800/8
                         EXPECT_EQ(entries(d, timing::kGroupList).size(), 1);
                         EXPECT_TRUE(entries(d, timing::kGroupList).value(0).startsWith("100"));
                         EXPECT_EQ(text_of(d, timing::kSelectionText), "");

                         // 101 and 103 by Ctrl click: "2 Selected".
                         click_entry(d, timing::kUnassignedList, 0);
                         click_entry(d, timing::kUnassignedList, 2, Qt::ControlModifier);
                         EXPECT_TRUE(text_of(d, timing::kSelectionText).startsWith("2 "))
                             << text_of(d, timing::kSelectionText).toStdString();
                         click(d, timing::kGroupButtons[4]); // 400ms/2,6
                         EXPECT_EQ(entries(d, timing::kUnassignedList).size(), 1);
                         ASSERT_EQ(entries(d, timing::kGroupList).size(), 2);

                         // Both back by Shift click and a click on the background.
                         click_entry(d, timing::kGroupList, 0);
                         click_entry(d, timing::kGroupList, 1, Qt::ShiftModifier);
                         EXPECT_TRUE(text_of(d, timing::kSelectionText).startsWith("2 "));
                         auto* background = control(d, timing::kChart);
                         ASSERT_NE(background, nullptr);
                         QPoint free;
                         for (int y = d.height() - 4; y > 0 && free.isNull(); y -= 3) {
                             for (int x = 4; x < d.width(); x += 3) {
                                 if (d.childAt(x, y) == background) {
                                     free = {x, y};
                                     break;
                                 }
                             }
                         }
                         ASSERT_FALSE(free.isNull());
                         QTest::mouseClick(background, Qt::LeftButton, {}, background->mapFrom(&d, free));
                         EXPECT_EQ(entries(d, timing::kUnassignedList).size(), 3);
                         EXPECT_TRUE(entries(d, timing::kGroupList).isEmpty());

                         // 101, 102, 103 by a Shift click over the range.
                         click_entry(d, timing::kUnassignedList, 0);
                         click_entry(d, timing::kUnassignedList, 2, Qt::ShiftModifier);
                         EXPECT_TRUE(text_of(d, timing::kSelectionText).startsWith("3 "));
                         click(d, timing::kGroupButtons[0]); // 100 ms
                         EXPECT_TRUE(entries(d, timing::kUnassignedList).isEmpty());
                         click(d, platform::kIdOk);
                     }});
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(t().row(row_of(100)).sample_code, 48);
    for (const int n : {101, 102, 103}) {
        EXPECT_EQ(t().row(row_of(n)).sample_code, 11) << n;
    }
}

// A pick the user takes back, by a Ctrl click on the picked entry or a click on the list's
// empty part, is gone: the next group button shows no entry picked and moves no block, the
// block current when the dialog opened (picked with it) included.
TEST_F(DialogInputTest, TimingDialogForgetsAPickTakenBack) {
    blocks(1, {100, 101});
    const auto nothing_picked = [](QDialog& d) {
        for (const int id : {timing::kUnassignedList, timing::kGroupList}) {
            auto* list = control<QListWidget>(d, id);
            ASSERT_NE(list, nullptr);
            EXPECT_TRUE(list->selectedItems().isEmpty()) << id;
        }
        EXPECT_EQ(text_of(d, timing::kSelectionText), "");
    };
    const std::size_t ran = through_menu(
        cmd::kTiming, {[&](QDialog& d) {
            auto* unassigned = control<QListWidget>(d, timing::kUnassignedList);
            ASSERT_NE(unassigned, nullptr);
            ASSERT_EQ(unassigned->count(), 2);
            for (const bool by_ctrl : {true, false}) {
                SCOPED_TRACE(by_ctrl ? "Ctrl click on the entry" : "click below the entries");
                if (!by_ctrl)
                    click_entry(d, timing::kUnassignedList, 1);
                ASSERT_EQ(unassigned->selectedItems().size(), 1);
                if (by_ctrl) {
                    click_entry(d, timing::kUnassignedList, 0, Qt::ControlModifier);
                } else {
                    const QRect last = unassigned->visualItemRect(unassigned->item(1));
                    ASSERT_LT(last.bottom() + 5, unassigned->viewport()->height());
                    QTest::mouseClick(unassigned->viewport(), Qt::LeftButton, {},
                                      QPoint(last.center().x(), last.bottom() + 5));
                }
                nothing_picked(d);
                click(d, timing::kGroupButtons[0]); // 100 ms
                nothing_picked(d);
                click(d, timing::kGroupButtons[14]); // 800/8
                nothing_picked(d);
                EXPECT_EQ(unassigned->count(), 2);
            }
            click(d, platform::kIdOk);
        }});
    EXPECT_EQ(ran, 1u);
    EXPECT_EQ(t().row(row_of(100)).sample_code, 0);
    EXPECT_EQ(t().row(row_of(101)).sample_code, 0);
}

namespace param = model::param_ids;
namespace number = number_ids;

// The tool's own parameter dialog, typed into: the focused field's long text in the help
// line, a character a text may not hold shown as it is typed, the sample-time field that
// opens its dialog when entered, and OK storing what was typed.
TEST_F(DialogInputTest, ParameterDialogTakesWhatIsTyped) {
    blocks(67, {100}); // a timer: no value slot whose set point would need to be in range
    // The dialog library counts as failed: the tool's own dialog opens.
    m().param_library.set_server_ready(false);
    QString refused;
    const std::size_t ran =
        through_menu(cmd::kParameterDialog,
                     {[&](QDialog& d) {
                          auto* text = control<QLineEdit>(d, param::kFirstText);
                          ASSERT_NE(text, nullptr);
                          type_into(d, param::kFirstText, "Ta~");
                          EXPECT_NE(text_of(d, param::kHelpLine).trimmed(), "") << "the text's long name";
                          refused = text->selectedText();
                          type_into(d, param::kFirstText, "Tank 7");
                          click(d, param::kSampleCode); // opens the sample-time dialog, driven below
                          EXPECT_EQ(text_of(d, param::kSampleCode), "48");
                          click(d, platform::kIdOk);
                      },
                      [&](QDialog& d) {
                          click(d, timing_ids::kFirstGroupRadio + 3); // 800 ms
                          click(d, timing_ids::kFirstPhaseRadio + 7); // H
                          click(d, platform::kIdOk);
                      }});
    EXPECT_EQ(ran, 2u);
    for (const auto& box : prompt.asked()) {
        ADD_FAILURE() << box.caption << ": " << box.text;
    }
    EXPECT_EQ(refused, "~");
    EXPECT_EQ(t().row(0).sample_code, 48);
    EXPECT_EQ(std::string(row_first_text(t(), 0)), "Tank 7");
}

// One row per control a dialog's procedure listens to: the dialog (by its menu command),
// the input on the real widgets, and the effect, checked in the dialog and after it.
struct InputRow {
    const char* what;
    int command;
    std::vector<Drive> drives;
    std::function<void()> check;
};

TEST_F(DialogInputTest, EveryHandledControlReachesItsProcedure) {
    blocks(1, {100, 101, 102});
    const int xpin = m().project.append_block_row(m().types.get_type_index(model::kTypeXPin));
    const int var = m().project.append_block_row(m().types.get_type_index(model::kTypeYVar));
    for (const auto& [row, number] : {std::pair{xpin, 2301}, std::pair{var, 2300}}) {
        model::fill_block_defaults(m(), row);
        t().row(row).block_number = number;
        t().row(row).x = 100 + 300 * (row % 4);
        t().row(row).y = 100 + 200 * (row / 4);
    }
    auto& name = t().text(var, 0);
    name.fill(0);
    std::copy_n("Flow", 4, name.data());
    window->sheet_window()->sheet().place_all_geometry();
    int picked = -1;

    const std::vector<InputRow> rows = {
        {"search: a kind's button fills the list, a key steps through it and Return (OK is no default "
         "button) without searching, OK searches",
         cmd::kSearch,
         {[&](QDialog& d) {
             click(d, number::kFirstKind + 3); // block numbers
             auto* list = control<QComboBox>(d, number::kSearchList);
             ASSERT_NE(list, nullptr);
             EXPECT_EQ(list->count(), 3);
             QTest::keyClick(list, Qt::Key_Down);
             EXPECT_TRUE(d.isVisible());
             QTest::keyClick(list, Qt::Key_Return);
             EXPECT_TRUE(d.isVisible());
             click(d, platform::kIdOk);
             EXPECT_FALSE(d.isVisible());
         }},
         [&] { EXPECT_EQ(t().current_block_row, row_of(101)); }},
        {"search: an entry picked from the open list searches",
         cmd::kSearch,
         {[&](QDialog& d) {
             auto* list = control<QComboBox>(d, number::kSearchList);
             ASSERT_NE(list, nullptr);
             list->showPopup();
             QTest::keyClick(list->view(), Qt::Key_Down);
             QTest::keyClick(list->view(), Qt::Key_Down);
             QTest::keyClick(list->view(), Qt::Key_Return);
         }},
         [&] { EXPECT_EQ(t().current_block_row, row_of(102)); }},
        {"free block numbers: a negative count is put back to 0 and the dialog waits",
         cmd::kReorg,
         {[&](QDialog& d) {
             type_into(d, number::kFreeCount, "-3");
             click(d, platform::kIdOk);
             EXPECT_TRUE(d.isVisible());
             EXPECT_EQ(text_of(d, number::kFreeCount), "0");
             click(d, platform::kIdCancel);
         }},
         [] {}},
        {"selection dialog: a key on its list shows the entry's value and text; OK takes it",
         cmd::kParameterDialog,
         {[&](QDialog& d) {
             auto* list = control<QComboBox>(d, choice_ids::kList);
             ASSERT_NE(list, nullptr);
             ASSERT_GE(list->count(), 2);
             const QString before = text_of(d, choice_ids::kText);
             QTest::keyClick(list, Qt::Key_End);
             picked = m().params.choice_list().back().value;
             EXPECT_NE(text_of(d, choice_ids::kText), before);
             EXPECT_TRUE(text_of(d, choice_ids::kText).contains(QStringLiteral("=%1 : ").arg(picked)))
                 << text_of(d, choice_ids::kText).toStdString();
             click(d, platform::kIdOk);
         }},
         [&] { EXPECT_EQ(t().int_value(xpin, 0), picked); }},
        {"communication: keys choose protocol and line; an IP part above 255 is refused at OK",
         cmd::kCommunication,
         {[&](QDialog& d) {
             QTest::keyClick(control(d, online::comm_ids::kProtocol), Qt::Key_End); // Modbus
             QTest::keyClick(control(d, online::comm_ids::kLine), Qt::Key_End);     // Ethernet
             EXPECT_FALSE(control(d, online::comm_ids::kBaud)->isEnabled());
             EXPECT_TRUE(text_of(d, online::comm_ids::kIpLabel).startsWith("IP"));
             prompt.clear();
             type_into(d, online::comm_ids::kAddress, "4294967296.0.0");
             click(d, platform::kIdOk);
             EXPECT_TRUE(d.isVisible());
             EXPECT_EQ(boxes_with("255"), 1);
             type_into(d, online::comm_ids::kAddress, "10.0.0.9");
             click(d, platform::kIdOk);
         }},
         [&] {
             EXPECT_EQ(m().link.link_ip(), "10.0.0.9");
             m().link.set_link_parameters(0, 9600, 1, "192.168.0.100");
         }},
        {"sample-time dialog: a period's button blanks the phases it lacks; the phase button; OK",
         cmd::kTimeSlot,
         {[&](QDialog& d) {
             click(d, timing_ids::kFirstGroupRadio + 2); // 400 ms
             EXPECT_EQ(text_of(d, timing_ids::kFirstPhaseRadio + 4).trimmed(), "");
             EXPECT_EQ(text_of(d, timing_ids::kFirstPhaseRadio + 1), "B");
             click(d, timing_ids::kFirstPhaseRadio + 1);
             click(d, platform::kIdOk);
         }},
         [&] { EXPECT_EQ(t().row(row_of(100)).sample_code, 32); }},
        {"timing: F2 opens the help of the time slices",
         cmd::kTiming,
         {[&](QDialog& d) {
             desktop.opened.clear();
             QTest::keyClick(&d, Qt::Key_F2);
             ASSERT_FALSE(desktop.opened.empty());
             EXPECT_NE(desktop.opened.back().find("#ctx120"), std::string::npos) << desktop.opened.back();
             click(d, platform::kIdCancel);
         }},
         [] {}},
        {"basic settings: a check box and the line type by keys, taken with OK",
         cmd::kBasicSettings,
         {[&](QDialog& d) {
             namespace dp = settings::param_ids;
             picked = m().settings.values().show_time_slots;
             click(d, dp::kShowTimeSlots);
             auto* line = control<QComboBox>(d, dp::kLineType);
             QTest::keyClick(line, line->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
             click(d, platform::kIdOk);
         }},
         [&] { EXPECT_NE(m().settings.values().show_time_slots, picked); }},
        {"device selection: a key on a drop-down shows the order code it makes; Cancel keeps the device",
         cmd::kDeviceSelection,
         {[&](QDialog& d) {
             namespace ds = settings::device_ids;
             const auto code = [&] {
                 return text_of(d, ds::kOrderPrefix) + text_of(d, ds::kOrderMiddle) +
                        text_of(d, ds::kOrderSuffix);
             };
             const QString before = code();
             auto* outputs = control<QComboBox>(d, ds::kOutputs);
             ASSERT_GE(outputs->count(), 2);
             QTest::keyClick(outputs, outputs->currentIndex() == 0 ? Qt::Key_Down : Qt::Key_Up);
             EXPECT_NE(code(), before);
             picked = m().device.get_device_fields().rel;
             click(d, platform::kIdCancel);
         }},
         [&] { EXPECT_EQ(m().device.get_device_fields().rel, picked); }},
        {"project info: its button opens the title block",
         cmd::kProjectInfo,
         {[&](QDialog& d) { click(d, settings::project_ids::kFrameHeader); },
          [&](QDialog& d) { click(d, platform::kIdCancel); }},
         [] {}},
        {"project info: Tab leaves the description for the next control and Shift+Tab comes back "
         "over it; Return breaks its line",
         cmd::kProjectInfo,
         {[&](QDialog& d) {
             namespace pi = settings::project_ids;
             auto* description = control(d, pi::kDescription);
             ASSERT_NE(description, nullptr);
             QTest::mouseClick(description, Qt::LeftButton, {}, description->rect().center());
             ASSERT_EQ(d.focusWidget(), description);
             QTest::keyClicks(description, "Zeile 1");
             QTest::keyClick(description, Qt::Key_Return);
             QTest::keyClicks(description, "Zeile 2");
             QTest::keyClick(description, Qt::Key_Tab);
             EXPECT_EQ(d.focusWidget(), control(d, pi::kFrameHeader));
             QTest::keyClick(d.focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
             EXPECT_EQ(d.focusWidget(), description);
             // Backwards past the fields that cannot be changed, to the operator.
             QTest::keyClick(description, Qt::Key_Backtab, Qt::ShiftModifier);
             EXPECT_EQ(d.focusWidget(), control(d, pi::kOperator));
             QTest::keyClicks(d.focusWidget(), "Meier");
             click(d, platform::kIdOk);
         }},
         [&] {
             const auto& info = m().records.project_info.info;
             EXPECT_EQ(info.description, "Zeile 1\r\nZeile 2");
             EXPECT_EQ(info.operator_name, "Meier");
         }},
        {"device parameters: a power-on delay past its limit is put back as it is typed; OK takes it",
         cmd::kDeviceParameter,
         {[&](QDialog& d) {
             namespace dp = settings::param_ids;
             type_into(d, dp::kPowerOnDelay, "75");
             EXPECT_EQ(text_of(d, dp::kPowerOnDelay), "60");
             type_into(d, dp::kPowerOnDelay, "7");
             click(d, platform::kIdOk);
         }},
         [&] { EXPECT_EQ(m().records.device_settings.values.power_on_delay, 7); }},
        // Last: the others find block 100.
        {"block number: the number typed and Return",
         cmd::kBlockNumber,
         {[&](QDialog& d) {
             type_into(d, number::kNumberField, "150");
             QTest::keyClick(control(d, number::kNumberField), Qt::Key_Return);
         }},
         [&] { EXPECT_EQ(t().row(0).block_number, 150); }},
    };
    for (const InputRow& r : rows) {
        SCOPED_TRACE(r.what);
        // The dialog works on the block that is current when it opens.
        if (r.command == cmd::kParameterDialog) {
            select_row(xpin);
        } else {
            select_row(row_of(100));
        }
        EXPECT_EQ(through_menu(r.command, r.drives), r.drives.size());
        r.check();
    }
    // The CAN parameters belong to a device with a CAN bus; the menu offers them only then.
    auto device = m().device.get_device_fields();
    device.gg = 2;
    m().device.set_device(device);
    shell->refresh_menus();
    const InputRow can = {
        "CAN parameters: a node id past 24 is put back as the field is left; the role's buttons set the id",
        cmd::kCanParameters,
        {[&](QDialog& d) {
            namespace dp = settings::param_ids;
            type_into(d, dp::kNodeId, "30");
            QTest::keyClick(control(d, dp::kNodeId), Qt::Key_Tab);
            EXPECT_EQ(text_of(d, dp::kNodeId), "24");
            click(d, dp::kMaster);
            EXPECT_EQ(text_of(d, dp::kNodeId), "1");
            click(d, dp::kSlave);
            EXPECT_EQ(text_of(d, dp::kNodeId), "2");
            click(d, platform::kIdOk);
        }},
        [&] { EXPECT_EQ(m().records.device_settings.can.node_id, 2); }};
    SCOPED_TRACE(can.what);
    EXPECT_EQ(through_menu(can.command, can.drives), can.drives.size());
    can.check();
}

// Screen scaling, set to 150 % in the basic settings: the running window keeps its
// symbols and says to start again; the next start, from the settings file the end wrote,
// draws each block one and a half times as large, while its size and pins, which the
// wires and the mouse go by, stay those of 100 %.
TEST_F(DialogInputTest, ScreenScalingDrawsTheBlocksLargerFromTheNextStart) {
    // A library type with analog inputs and outputs: its red pins show its drawing's reach.
    const auto& symbols = window->sheet_window()->sheet().symbols();
    int type_index = -1;
    for (int i = 0; i < symbols.count && type_index < 0; ++i) {
        const auto d = symbols.type_descriptor(i);
        if (model::is_library_block_type(m().types.get_block_type_of_index(i)) && d.size() > 5 && d[4] > 0 &&
            d[5] > 0) {
            type_index = i;
        }
    }
    ASSERT_GE(type_index, 0);
    const auto place = [&] {
        const int row = m().project.append_block_row(type_index);
        ASSERT_EQ(row, 0);
        model::fill_block_defaults(m(), row);
        t().row(row).block_number = 100;
        t().row(row).x = 200;
        t().row(row).y = 150;
        run(cmd::kRepaint);
        events();
    };
    // The red pixels, from the block's corner on the screen.
    const auto drawn = [&] {
        auto& sheet = window->sheet_window()->sheet();
        const QImage image = window->sheet_window()->canvas().grab().toImage();
        QRect box;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() - std::max(c.green(), c.blue()) > 100) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return box.translated(sheet.view.scroll_x - t().row(0).x, sheet.view.scroll_y - t().row(0).y);
    };
    const auto pins = [&] {
        std::vector<platform::Point> v;
        const auto& tables = window->sheet_window()->sheet().symbols();
        for (int p = 7; const auto pt = tables.pin_position(type_index, p); ++p) {
            v.push_back(*pt);
        }
        return v;
    };
    place();
    const auto rect = symbols.rects[size_t(type_index)];
    const auto pins_100 = pins();
    const QRect at_100 = drawn();
    // At 100 % the pins reach from the inputs' ends to the outputs' tips.
    ASSERT_FALSE(at_100.isEmpty());
    EXPECT_NEAR(at_100.left(), 5, 1);
    EXPECT_NEAR(at_100.right(), rect[2] - 1, 1);
    EXPECT_EQ(window->status_text(4).trimmed(), "100.0%");

    prompt.clear();
    ASSERT_EQ(through_menu(cmd::kBasicSettings, {[&](QDialog& d) {
                               type_into(d, settings::param_ids::kScaling, "150");
                               click(d, platform::kIdOk);
                           }}),
              1u);
    ASSERT_EQ(prompt.asked().size(), 1u);
    EXPECT_EQ(prompt.asked()[0].text, platform::load_string(shell->language(), 437));
    // The status bar shows the view's scale, not the screen scaling.
    EXPECT_EQ(window->status_text(4).trimmed(), "100.0%");
    run(cmd::kRepaint);
    events();
    EXPECT_EQ(drawn(), at_100) << "the running window keeps its symbols";

    stop();
    EXPECT_NE(slurp(settings.string()).find("ScreenScaling=150"), std::string::npos);
    start();
    window->resize(1400, 1000);
    window->show();
    events();
    place();
    const auto& again = window->sheet_window()->sheet().symbols();
    EXPECT_EQ(again.rects[size_t(type_index)], rect);
    EXPECT_EQ(pins(), pins_100);
    EXPECT_EQ(window->status_text(4).trimmed(), "100.0%");
    const QRect at_150 = drawn();
    for (const auto& [edge_150, edge_100] : {std::pair{at_150.left(), at_100.left()},
                                            std::pair{at_150.top(), at_100.top()},
                                            std::pair{at_150.right(), at_100.right()},
                                            std::pair{at_150.bottom(), at_100.bottom()}}) {
        EXPECT_NEAR(edge_150, edge_100 * 1.5, 2) << "100 %: " << edge_100;
    }
    EXPECT_GT(at_150.right(), rect[2]) << "the drawing reaches past the block's size";
}

// A choice field of the tool's own parameter dialog: entering it opens no selection
// dialog (only typing does), and a text typed from "<" to "<" is taken as the number
// between, without the list.
TEST_F(DialogInputTest, ChoiceFieldOpensItsListOnlyWhenTypedInto) {
    blocks(67, {100}); // a timer: its ninth int value is chosen from a list
    m().param_library.set_server_ready(false);
    const int choice = param::kFirstInt + 8;
    QString raw, raw_again, chosen;
    const std::size_t ran = through_menu(
        cmd::kParameterDialog, {[&](QDialog& d) {
                                    auto* field = control<QLineEdit>(d, choice);
                                    ASSERT_NE(field, nullptr);
                                    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
                                    EXPECT_TRUE(field->hasFocus() || QApplication::focusWidget() == field);
                                    EXPECT_EQ(QApplication::activeModalWidget(), &d)
                                        << "no selection dialog on entering";
                                    type_into(d, choice, "<17<");
                                    raw = field->text();
                                    // Begun with "<", left, entered again and finished: still a
                                    // raw number, though the field began with "<" on entering.
                                    type_into(d, choice, "<2");
                                    type_into(d, param::kBlockNumber, "100");
                                    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
                                    QTest::keyClick(field, Qt::Key_End);
                                    QTest::keyClicks(field, "1<");
                                    raw_again = field->text();
                                    type_into(d, choice, "x"); // opens the selection dialog, driven below
                                    chosen = field->text();
                                    click(d, platform::kIdOk);
                                },
                                [&](QDialog& d) {
                                    auto* list = control<QComboBox>(d, choice_ids::kList);
                                    ASSERT_NE(list, nullptr);
                                    QTest::keyClick(list, Qt::Key_Home);
                                    click(d, platform::kIdOk);
                                }});
    EXPECT_EQ(ran, 2u);
    EXPECT_EQ(raw, "?>17<?");
    EXPECT_EQ(raw_again, "?>21<?");
    EXPECT_EQ(chosen, QString::fromLatin1(m().params.choice_list().front().short_name.c_str()));
    EXPECT_EQ(t().int_value(0, 8), m().params.choice_list().front().value);
}

} // namespace
} // namespace zm::editor::test
