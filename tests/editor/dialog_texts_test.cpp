// Every dialog of the tool, opened through its own commands (the device's against the
// simulated device), and the tool's own parameter dialog of every block type, in German,
// English and French: realised on Qt in the dialog font, each static text, button, check
// box and round button must fit its control with the texts it shows on opening and on
// closing, every control must lie inside the dialog, and no two controls the user works
// with may cover each other. Edits, lists, drop-downs and text boxes hold what the user
// types or picks and scroll it: their contents are not measured.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/qt_dialogs.h"
#include "platform/ui/qt_text.h"
#include "shell_fixture.h"
#include "simulator/simulator.h"
#include "tests/support/scratch.h"
#include "tool/model/block_types.h"
#include "tool/model/commands.h"
#include "tool/model/param_template.h"
#include "tool/online/device_info.h"
#include "tool/online/password.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/project_dialogs.h"
#include "tool/sheet/dialogs/timing_dialogs.h"
#include "tests/support/build_paths.h"

namespace zm::editor::test {
namespace {

const auto* world = ::testing::AddGlobalTestEnvironment(new zm::test::ScratchWorld("dialog_texts"));

using platform::ControlKind;
using platform::DialogTemplate;

const char* const kLanguages[3] = {"German", "English", "French"};

bool measured(ControlKind kind) {
    switch (kind) {
    case ControlKind::label:
    case ControlKind::button:
    case ControlKind::default_button:
    case ControlKind::check:
    case ControlKind::radio:
        return true;
    default:
        return false;
    }
}

const char* kind_name(ControlKind kind) {
    switch (kind) {
    case ControlKind::label:
        return "text";
    case ControlKind::check:
        return "check box";
    case ControlKind::radio:
        return "round button";
    default:
        return "button";
    }
}

// A dialog as shown: its template, the language, and the texts its procedure gave the
// controls by id (a control without one keeps the template's).
struct Shown {
    std::string name;
    DialogTemplate dialog;
    int language;
    std::map<int, std::string> texts;
};

// The room a text needs in its widget, in pixels; the widget's font is the dialog's.
QSize needed(QWidget* w, const QString& text) {
    const QFontMetrics fm(w->font());
    if (auto* label = qobject_cast<QLabel*>(w)) {
        // Broken at blanks into the label's width where it wraps: the lines times the
        // line height, and the widest line, wider than the label where a word (or, without
        // wrapping, a line) does not fit.
        QString lines_of = text;
        lines_of.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(lines_of, w->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        qreal widest = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(w->width());
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        layout.endLayout();
        return {qCeil(widest), fm.height() + (lines - 1) * fm.lineSpacing()};
    }
    if (qobject_cast<QPushButton*>(w)) {
        // Inside the frame, with a pixel of air on either side.
        const int m = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) + 1;
        return fm.size(Qt::TextShowMnemonic, text) + QSize(2 * m, 0);
    }
    // A check box or round button: indicator, spacing and text.
    const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
    const int indicator = w->style()->pixelMetric(
        radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
    const int spacing = w->style()->pixelMetric(
        radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
    return {indicator + spacing + fm.size(Qt::TextShowMnemonic, text).width(), fm.height()};
}

// Two controls the user works with cover each other, in dialog units (a text's room may
// reach under its neighbours); a drop-down counts without its open list, and two controls
// in the same place are alternatives the procedure shows by turns.
bool overlap(const platform::ControlTemplate& a, const platform::ControlTemplate& b) {
    const auto passive = [](ControlKind k) {
        return k == ControlKind::label || k == ControlKind::icon || k == ControlKind::picture;
    };
    if (passive(a.kind) || passive(b.kind)) {
        return false;
    }
    const auto height = [](const platform::ControlTemplate& c) {
        return c.kind == ControlKind::combo ? std::min(c.height, 14) : c.height;
    };
    if (a.x == b.x && a.y == b.y && a.width == b.width && height(a) == height(b)) {
        return false;
    }
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + height(b) && b.y < a.y + height(a);
}

// Realises the dialog on Qt with its texts and lists every text that does not fit and
// every control that leaves the dialog.
std::vector<std::string> misfits(const Shown& s) {
    std::vector<std::string> out;
    // Owned by a window of its own, not by whichever window of the tool is active.
    QWidget owner;
    const auto measure = [&](QDialog* d) {
        const auto widgets = d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        const auto& controls = s.dialog.controls;
        if (static_cast<std::size_t>(widgets.size()) != controls.size()) {
            out.push_back(s.name + ": a widget for each control expected");
            return;
        }
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const auto& c = controls[i];
            QWidget* w = widgets[static_cast<qsizetype>(i)];
            std::ostringstream where;
            where << s.name << " control " << c.id << " (" << kLanguages[s.language] << ")";
            if (!d->rect().contains(w->geometry())) {
                out.push_back(where.str() + " leaves the dialog");
            }
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                if (overlap(c, controls[j])) {
                    out.push_back(where.str() + " \"" + c.text + "\" overlaps control " +
                                  std::to_string(controls[j].id) + " \"" + controls[j].text + "\"");
                }
            }
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w)) {
                text = l->text();
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                text = b->text();
            }
            if (!measured(c.kind) || text.trimmed().isEmpty()) {
                continue;
            }
            QSize need = needed(w, text);
            // A text broken into lines: what the label itself needs to show every line whole.
            if (auto* l = qobject_cast<QLabel*>(w);
                l != nullptr && l->wordWrap() && need.height() > QFontMetrics(l->font()).height()) {
                need.setHeight(std::max(need.height(), l->heightForWidth(l->width())));
            }
            if (need.width() > w->width() || need.height() > w->height()) {
                std::ostringstream m;
                m << where.str() << " " << kind_name(c.kind) << " needs " << need.width() << "x"
                  << need.height() << " px, has " << w->width() << "x" << w->height() << ": \""
                  << text.toStdString() << "\"";
                out.push_back(m.str());
            }
        }
    };
    platform::QtDialogs qt(&owner, {});
    // Measured once the procedure has set its texts, before the dialog's own loop runs
    // (which a tool that was ended in this process leaves at once).
    qt.run(s.dialog, [&](platform::DialogControls& c, platform::DialogEvent e, int) {
        if (e != platform::DialogEvent::init) {
            return 0;
        }
        for (const auto& k : s.dialog.controls) {
            const auto it = s.texts.find(k.id);
            if (k.id > 0 && measured(k.kind) && it != s.texts.end()) {
                c.set_text(k.id, it->second);
            }
        }
        auto* d = owner.findChild<QDialog*>();
        measure(d);
        QTimer::singleShot(0, d, [d] { d->done(0); });
        return 1;
    });
    return out;
}

class DialogTextsTest : public ShellTest, public ::testing::WithParamInterface<int> {
protected:
    // The device the engineering is made for at address 5, and at address 6 a logger with
    // a modular extension, whose information lists modules; both run the tool's operating
    // version. The tool talks to address 5.
    void SetUp() override {
        ShellTest::SetUp();
        start();
        const int version = shell->model().versions.get_operating_version();
        const std::string library =
            std::string(zm::test::bin_dir()) + "/ZB84N0" + std::to_string(version - 30) + ".so";
        std::string error;
        for (const auto& profile : {zm::sim::DeviceProfile{5, version, 1000, 0, 0},
                                    zm::sim::DeviceProfile{6, version, 1237, 0, 1200}}) {
            auto catalogue = zm::sim::Catalogue::load(library);
            ASSERT_TRUE(catalogue);
            devices_.push_back(std::make_shared<zm::sim::SimDevice>(profile, std::move(catalogue)));
            ASSERT_TRUE(simulator_.add_device(devices_.back(), "", &error)) << error;
        }
        ASSERT_TRUE(simulator_.serve_addresses(&error)) << error;
        shell->model().link.set_link_parameters(18, 9600, 5, "");
    }
    void TearDown() override {
        ShellTest::TearDown();
        simulator_.stop();
    }

    void switch_language(int language) {
        shell->set_language_chooser([language](int& chosen) {
            chosen = language;
            return 1;
        });
        run(cmd::kLanguage);
        ASSERT_EQ(shell->language(), language);
    }

    // Two blocks in the 100 ms slice, the first one current.
    void engineering() {
        model::Model& m = shell->model();
        const int type_index = m.types.get_type_index(1);
        for (int number : {100, 101}) {
            const int row = m.project.append_block_row(type_index);
            ASSERT_GE(row, 0);
            model::fill_block_defaults(m, row);
            auto& block = m.tables.row(row);
            std::tie(block.block_number, block.sample_code, block.value_slot) = std::tuple(number, 11, -1);
        }
        m.tables.current_block_row = 0;
    }

    // Opens every dialog of the tool through its commands, each closed with Cancel (or
    // driven on to the dialogs it opens), and keeps what they showed.
    void open_every_dialog(int language) {
        namespace pw = online::password_ids;
        namespace info = online::device_info_ids;
        const auto cancel = [&] { dialogs.script({{}, platform::kIdCancel}); };
        const std::size_t first = dialogs.shown().size();
        for (int command : {cmd::kInfo, cmd::kBasicSettings, cmd::kCanParameters, cmd::kDeviceParameter,
                            cmd::kDeviceSelection, cmd::kCommunication, cmd::kTimeSlot, cmd::kBlockNumber,
                            cmd::kReorg, cmd::kSearch, cmd::kMove, cmd::kAddText}) {
            cancel();
            run(command);
        }
        // The timing dialog with the first 800 ms group chosen, which marks its button.
        dialogs.script({{}, timing_ids::kGroupButtons[7]});
        cancel();
        run(cmd::kTiming);
        // The project info opens the title block.
        dialogs.script({{}, settings::project_ids::kFrameHeader});
        cancel();
        cancel();
        run(cmd::kProjectInfo);
        // The device information opens the module information.
        dialogs.script({{}, info::kModuleButton});
        dialogs.script({{}, platform::kIdOk});
        dialogs.script({{}, platform::kIdOk});
        shell->model().link.set_link_parameters(18, 9600, 6, "");
        run(cmd::kDeviceInformation);
        shell->model().link.set_link_parameters(18, 9600, 5, "");
        // The overwrite question of a device without a password, then the password set,
        // the lock armed through the state dialog, the login and the overwrite question of
        // a locked device.
        cancel();
        run(cmd::kWriteEngineering);
        dialogs.script({{{pw::kPassword, "Secret1"}, {pw::kConfirmation, "Secret1"}, {pw::kFailures, "3"}},
                        platform::kIdOk,
                        {{pw::kLevel, 1}}});
        run(cmd::kPassword);
        dialogs.script({{}, pw::kLogout});
        run(cmd::kPassword);
        cancel();
        run(cmd::kPassword);
        cancel();
        run(cmd::kWriteEngineering);
        // The device parameters of the X and F lines, which a ZM84-2 engineering does not
        // offer: the same object the command uses, on its own template.
        settings::DeviceParameterDialogs parameters(shell->model());
        cancel();
        dialogs.run(parameters.device_parameter_template(),
                    [&](platform::DialogControls& c, platform::DialogEvent e, int id) {
                        return parameters.device_parameter_dialog_proc(c, e, id);
                    });
        // The selection dialog, which a pin block's parameter command opens.
        model::Model& m = shell->model();
        const int pin = m.project.append_block_row(m.types.get_type_index(model::kTypeXPin));
        ASSERT_GE(pin, 0);
        model::fill_block_defaults(m, pin);
        m.tables.row(pin).block_number = 2000;
        m.tables.current_block_row = pin;
        cancel();
        run(cmd::kParameterDialog);
        for (std::size_t i = first; i < dialogs.shown().size(); ++i) {
            const auto& r = dialogs.shown()[i];
            const std::string name = "template " + std::to_string(r.id);
            shown_.push_back({name, r.dialog, language, r.opened});
            shown_.push_back({name, r.dialog, language, r.texts});
        }
        // The tool's own parameter dialog of every type, offline and online.
        for (int index = 0; index < m.types.type_count(); ++index) {
            const int type = m.types.get_block_type_of_index(index);
            for (const bool online : {false, true}) {
                m.types.select_block_type(type);
                if (auto t = model::build_parameter_dialog_template(m, index, online)) {
                    shown_.push_back({"parameter dialog of " + m.types.get_type_short_name(index) +
                                          " (type " + std::to_string(type) + (online ? ", online)" : ")"),
                                      t->dialog,
                                      language,
                                      {}});
                }
            }
        }
    }

    zm::sim::Simulator simulator_;
    std::vector<std::shared_ptr<zm::sim::SimDevice>> devices_;
    std::vector<Shown> shown_;
};

TEST_P(DialogTextsTest, EveryTextFitsItsControl) {
    const int language = GetParam();
    engineering();
    switch_language(language);
    open_every_dialog(language);
    // What the commands opened: every dialog of the tool (ids without the language's
    // thousands, which not every template carries).
    std::set<int> ids;
    for (const auto& r : dialogs.shown()) {
        ids.insert(r.id % 1000);
    }
    EXPECT_EQ(ids, (std::set<int>{0,  1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12,
                                  13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 146}));
    std::vector<std::string> all;
    std::set<std::string> seen;
    for (const auto& s : shown_) {
        for (auto& m : misfits(s)) {
            if (seen.insert(m).second) {
                all.push_back(std::move(m));
            }
        }
    }
    std::ostringstream list;
    for (const auto& m : all) {
        list << m << "\n";
    }
    EXPECT_TRUE(all.empty()) << all.size() << " texts do not fit:\n" << list.str();
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogTextsTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(kLanguages[i.param]);
                         });

} // namespace
} // namespace zm::editor::test
