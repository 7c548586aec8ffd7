// Texts with a pasted line break, through the real windows: the clipboard holds "Pumpe", a
// NEL, "Ventil", a C1 control, a line feed and "3"; the user pastes it with Ctrl+A, Ctrl+V
// into every one-line field the engineering file keeps (Projekt Info's name, version and
// operator, every field of the title block, a free text, a block's name, the name's cell of
// the grid parameter dialog, the device's host name), and a table copied from a spreadsheet
// into the description; saves with Ctrl+S and opens the file again, its path pasted with a
// line end. Each field shows, keeps, saves and reads back the breaks and the control as
// blanks; the description keeps its lines, their tabs and a no-break space, also through an
// untouched OK; the file is read without a word and holds each record on one line. Save as
// takes a name pasted with the same breaks as the name its field shows, which the recent
// files then name. A file whose lines end with CR CR LF (a CR LF file converted once more)
// opens as the file it was converted from.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool/model/listing.h"
#include "tool/model/project_info.h"
#include "tool/model/title_block.h"
#include "tool/settings/device_parameters.h"
#include "tool/settings/project_dialogs.h"
#include "window_road.h"

namespace zm::editor::test {
namespace {

namespace fs = std::filesystem;
namespace ids = settings::project_ids;

// What the clipboard holds (a NEL, U+0085, another C1 control and a line feed), and what a
// one-line field makes of it.
const QString kPasted = QStringLiteral("Pumpe\u0085Ventil\u0096\n3");
constexpr const char* kOneLine = "Pumpe Ventil  3";
// A table copied from a spreadsheet, for the description: a C1 control, a no-break space and a
// NEL among its tabs and line feeds. The description keeps its lines as they were, the
// no-break space too; the NEL parts two lines, the C1 control is a blank.
const QString kTable = QStringLiteral("Pos\u0080\tMenge\u00a0St\nPumpe\t3\u0085Ventil");
const QString kTableKept = QStringLiteral("Pos \tMenge\u00a0St\nPumpe\t3\nVentil");
const std::vector<std::string_view> kDescription = {"Pos \tMenge\xA0St", "Pumpe\t3", "Ventil"};

std::string saved_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file's lines, split at its CR LF ends only.
std::vector<std::string> crlf_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        lines.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? bytes.size() : end + 2;
    }
    return lines;
}

// Bytes as the simulator's state file writes them: two small hex digits each.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<unsigned char>(c) / 16];
        out += digits[static_cast<unsigned char>(c) % 16];
    }
    return out;
}
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

class OneLineRoad : public WindowRoad {
protected:
    // The engineering of a device with an Ethernet interface, so that its host name can be
    // edited: the control loop with the device's interface option.
    std::string engineering() {
        std::string bytes =
            saved_bytes(fs::path(zm::test::source_dir()) / "tests/editor/data/control_loop.edg");
        const std::size_t at = bytes.find(" m1=0 ");
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            bytes.replace(at, 6, " m1=2 ");
        const fs::path path = dir_ / "control_loop.edg";
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // The edit clicked, all of it selected, the clipboard pasted over it, as a user does.
    static void paste_into(QWidget* edit) {
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }
    static void paste_into_edit(QWidget& dialog, int id) {
        auto* edit = control<QLineEdit>(dialog, id);
        ASSERT_NE(edit, nullptr) << "no edit " << id << " in " << shown_text(dialog).toStdString();
        paste_into(edit);
        // What the field shows is what it holds.
        EXPECT_EQ(edit->text(), QString::fromLatin1(kOneLine)) << id;
    }

    // A file dialog answered with the clipboard pasted into its name's field, which then
    // shows `shown`, and Return. The dialog is made the active window first, as a window
    // manager does.
    static Boxes::Answer pasted_file_name(const std::string& shown) {
        return [shown](QWidget& dialog) {
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr) << shown_text(dialog).toStdString();
            QApplication::setActiveWindow(&dialog);
            paste_into(name);
            EXPECT_EQ(name->text().toStdString(), shown);
            if (QCompleter* offered = name->completer(); offered != nullptr && offered->popup()->isVisible())
                QTest::keyClick(offered->popup(), Qt::Key_Escape);
            QTest::keyClick(name, Qt::Key_Return);
        };
    }

    // The entry of a free text or a block's name: the clipboard pasted, OK.
    static Boxes::Answer pasted_entry() {
        return [](QWidget& dialog) {
            paste_into_edit(dialog, 1000);
            click_later(dialog, platform::kIdOk);
        };
    }
};

TEST_F(OneLineRoad, EveryTextWithAPastedLineBreakSavesAndOpensAgain) {
    const std::string path = engineering();
    start(path, 0, 8);
    ASSERT_FALSE(HasFatalFailure());
    QApplication::clipboard()->setText(kPasted);

    // Datei > Projekt Info: name, version, operator and description pasted; then the title
    // block from its button, every field pasted; OK on both.
    boxes_.expect("", [](QWidget& dialog) {
        for (const int id : {ids::kName, ids::kVersion, ids::kOperator}) {
            paste_into_edit(dialog, id);
        }
        auto* description = control<QPlainTextEdit>(dialog, ids::kDescription);
        QApplication::clipboard()->setText(kTable);
        paste_into(description);
        // As the box shows it, its no-break space too.
        EXPECT_EQ(description->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n'), kTableKept);
        QApplication::clipboard()->setText(kPasted);
        click_later(dialog, ids::kFrameHeader);
    });
    boxes_.expect("", [](QWidget& dialog) {
        for (int i = 0; i < model::kTitleFields; ++i) {
            if (model::is_stored_title_field(i))
                paste_into_edit(dialog, ids::kFirstTitleField + i);
        }
        click_later(dialog, platform::kIdOk);
    });
    boxes_.expect("", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); });
    choose(cmd::kProjectInfo);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    // A free text and the first block's name, in edit mode.
    activate();
    if (!shell_->edit_mode())
        QTest::keyClick(window_.get(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(shell_->edit_mode());
    const int texts = shell_->model().records.texts.text_count();
    choose_answering(cmd::kAddText, {{"", pasted_entry()}});
    activate();
    click_block(0);
    choose_answering(cmd::kRename, {{"", pasted_entry()}});

    // The controller's name in the grid parameter dialog: its cell pasted and taken with
    // Return; the dialog's caption, which shows the name, stays one line; OK.
    activate();
    click_block(2);
    boxes_.expect("Parametrierung von CONTR", [](QWidget& dialog) {
        auto* view = dialog.findChild<QTableView*>();
        ASSERT_NE(view, nullptr);
        const auto value = [view](int r) { return view->model()->index(r, 2).data().toString(); };
        int row = 0;
        while (row < view->model()->rowCount() && value(row) != "CONTR")
            ++row;
        ASSERT_LT(row, view->model()->rowCount()) << "no cell holds the name";
        const QString caption = dialog.windowTitle();
        view->setCurrentIndex(view->model()->index(row, 2));
        QLineEdit* cell = nullptr;
        for (auto* e : view->findChildren<QLineEdit*>()) {
            if (e->isVisible())
                cell = e;
        }
        ASSERT_NE(cell, nullptr) << "the cell opened no edit";
        paste_into(cell);
        EXPECT_EQ(cell->text(), QString::fromLatin1(kOneLine));
        QTest::keyClick(cell, Qt::Key_Return);
        // The edit hands its text over once the events of the key are through.
        QCoreApplication::processEvents();
        EXPECT_EQ(value(row), QString::fromLatin1(kOneLine));
        EXPECT_EQ(dialog.windowTitle(), QString(caption).replace("CONTR", kOneLine));
        for (auto* b : dialog.findChildren<QPushButton*>()) {
            if (b->text() == "OK")
                QTimer::singleShot(0, b, [b] { QTest::mouseClick(b, Qt::LeftButton); });
        }
    });
    choose(cmd::kParameterDialog);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    // Gerät > Geräteparameter: the host name.
    boxes_.expect("", [](QWidget& dialog) {
        paste_into_edit(dialog, settings::param_ids::kHostName);
        click_later(dialog, platform::kIdOk);
    });
    choose(cmd::kDeviceParameter);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());

    // Each text as it shows: one line.
    const auto expect_one_line_texts = [&](const char* when) {
        SCOPED_TRACE(when);
        const model::Model& m = shell_->model();
        const auto& info = m.records.project_info.info;
        EXPECT_EQ(info.name, kOneLine);
        EXPECT_EQ(info.version, kOneLine);
        EXPECT_EQ(info.operator_name, kOneLine);
        EXPECT_EQ(model::split_description(info.description), kDescription);
        for (int i = 0; i < model::kTitleFields; ++i) {
            if (model::is_stored_title_field(i)) {
                EXPECT_EQ(m.records.title_block.field(i), kOneLine) << i;
            }
        }
        ASSERT_EQ(m.records.texts.text_count(), texts + 1);
        EXPECT_EQ(m.records.texts.get_text_string(texts), kOneLine);
        EXPECT_EQ(model::text_value_string(m.tables.text(0, 0)), kOneLine);
        EXPECT_EQ(model::text_value_string(m.tables.text(2, 0)), kOneLine);
        EXPECT_EQ(m.records.ethernet.values.host_name, kOneLine);
    };
    expect_one_line_texts("shown");

    activate();
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(shell_->model().project.set_project_modified(-1), 0) << "not saved";
    const std::vector<std::string> lines = crlf_lines(saved_bytes(path));
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (const char* key : {"Proj_nam:", "Proj_ver:", "Proj_bna:", "ZE0=", "ZE22=", "lhn = ", " T_para:"})
        EXPECT_TRUE(has(std::string(key) + kOneLine)) << key;
    for (const std::string_view line : kDescription)
        EXPECT_TRUE(has("!" + std::string(line))) << line;
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.rfind("TXT=", 0) == 0 && l.ends_with(kOneLine); }),
        1);
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.rfind(std::string(" T_para:") + kOneLine, 0) == 0; }),
              2);
    // No line holds a break of its own, and the file as many lines as before but the three
    // lines of the description and the free text.
    for (const std::string& l : lines)
        EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos) << l;
    const fs::path original = fs::path(zm::test::source_dir()) / "tests/editor/data/control_loop.edg";
    EXPECT_EQ(lines.size(), crlf_lines(saved_bytes(original)).size() + 4);

    // Datei > Öffnen, the same file, its path pasted as a terminal copies it, with its line
    // end: the name's field shows the path alone, and the file opens without a word, every
    // text as saved.
    QApplication::clipboard()->setText(QString::fromStdString(path) + "\n");
    boxes_.expect("", pasted_file_name(path));
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    ASSERT_EQ(shell_->model().tables.block_count, 8) << "the file did not open";
    expect_one_line_texts("opened");

    // Datei > Projekt Info and OK, nothing touched: every text stays as it was, the
    // description's no-break space too.
    activate();
    choose_answering(cmd::kProjectInfo,
                     {{"", [](QWidget& dialog) { click_later(dialog, platform::kIdOk); }}});
    expect_one_line_texts("confirmed untouched");

    // Datei > Speichern unter, the folder and a name pasted with the same breaks: the name's
    // field shows them as blanks, and the file gets the name the field shows. The recent
    // files name it: the one before it and then it open again from the File menu.
    const std::string named = (dir_ / (std::string(kOneLine) + ".edg")).string();
    QApplication::clipboard()->setText(QString::fromStdString((dir_ / "").string()) + kPasted + ".edg");
    boxes_.expect("", pasted_file_name(named));
    activate();
    choose(cmd::kSaveAs);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shell_->model().project.file_path(), named);
    EXPECT_TRUE(fs::is_regular_file(named));
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find_first_of("\r\n\xC2"), std::string::npos)
            << entry.path();
    const auto& recent = shell_->model().settings.values().recent_files;
    EXPECT_EQ(recent[0], named);
    EXPECT_EQ(recent[1], path);
    for (const std::string& which : {path, named}) {
        activate();
        choose(cmd::kRecent2);
        boxes_.check_all_answered();
        EXPECT_EQ(shell_->model().project.file_path(), which);
    }
    expect_one_line_texts("opened as the recent file");
}

// A CR LF file converted to CR LF once more (as a transfer in text mode leaves it) ends every
// line with CR CR LF: Datei > Öffnen reads it without a word, and Ctrl+S writes what the file
// it was converted from gives.
TEST_F(OneLineRoad, AFileWhoseLinesEndWithCrCrLfOpens) {
    const std::string original = engineering();
    start_tool(original, 8);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path converted = dir_ / "converted.edg";
    std::string twice;
    for (const char c : saved_bytes(original)) {
        if (c == '\n')
            twice += '\r';
        twice += c;
    }
    std::ofstream(converted, std::ios::binary) << twice;
    // Both saved as they were read, without the stamps of the saving.
    const auto saved = [&](const std::string& file) {
        activate();
        QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(shell_->model().project.file_path(), file);
        std::vector<std::string> lines = crlf_lines(saved_bytes(file));
        std::erase_if(lines, [](const std::string& l) {
            return l.rfind("version_a:", 0) == 0 || l.rfind("Proj_upd:", 0) == 0;
        });
        return lines;
    };
    const std::vector<std::string> want = saved(original);

    boxes_.expect("", file_named(converted.string()));
    activate();
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    ASSERT_EQ(shell_->model().tables.block_count, 8) << "the file did not open";
    EXPECT_EQ(saved(converted.string()), want);
}

// The device keeps the project's name as the numbers it was sent, any byte among them: its
// state file made to hold "Pumpe", a line break, "Ventil", a control character, a line break
// and "3" there, as another tool may have sent it, the read from the toolbar gives the name as
// one line; saved with Ctrl+S under a new name and opened again, it stays so.
TEST_F(OneLineRoad, ANameWithALineBreakOnTheDeviceReadsBackAsOneLine) {
    start(sample_);
    ASSERT_FALSE(HasFatalFailure());
    choose_line(false);
    ASSERT_FALSE(HasFatalFailure());
    download();
    ASSERT_FALSE(HasFatalFailure());

    sim_.stop();
    const fs::path state = dir_ / "device.state";
    std::string text = saved_bytes(state);
    const std::size_t at = text.find("\nproject ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::size_t from = at + 9, end = text.find('\n', from);
    // The record's values: 0, 0, 56, then the name's bytes as numbers (zeros behind it).
    std::vector<std::string> fields;
    std::stringstream record(unhex(text.substr(from, end - from)));
    for (std::string f; std::getline(record, f, ',');)
        fields.push_back(f);
    // Line feeds and another control character, as a one-line field makes them blanks.
    const std::string name = "Pumpe\nVentil\x01\n3";
    ASSERT_GT(fields.size(), 3 + name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        fields[3 + i] = std::to_string(static_cast<unsigned char>(name[i]));
    std::string values = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        values += "," + fields[i];
    text.replace(from, end - from, hex(values));
    std::ofstream(state, std::ios::binary) << text;
    sim_.start(face_, false, shell_->model().versions.get_operating_version(), state.string(), sim_args_);
    ASSERT_FALSE(HasFatalFailure());

    activate();
    click_toolbar(cmd::kReadEngineering);
    boxes_.check_all_answered();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shell_->model().records.project_info.info.name, kOneLine);

    const std::string path = (dir_ / "read.edg").string();
    boxes_.expect("", file_named(path));
    activate();
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    boxes_.check_all_answered();
    ASSERT_EQ(shell_->model().project.file_path(), path);
    const std::vector<std::string> lines = crlf_lines(saved_bytes(path));
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("Proj_nam:") + kOneLine), lines.end());

    boxes_.expect("", file_named(path));
    activate();
    choose(cmd::kOpen);
    boxes_.check_all_answered();
    EXPECT_EQ(shell_->model().project.file_path(), path);
    EXPECT_EQ(shell_->model().records.project_info.info.name, kOneLine);
}

} // namespace
} // namespace zm::editor::test
