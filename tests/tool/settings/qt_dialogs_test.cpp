// The CAN dialog realised on Qt: the node id is corrected as the focus leaves its field
// for OK, and that OK only shows the correction.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/ui/qt_dialogs.h"
#include "tests/model/model_fixture.h"
#include "tool/settings/device_parameters.h"

namespace zm::settings {
namespace {

TEST(CanDialogOnQt, CorrectionOnLeavingForOkKeepsItOpenOnce) {
    static int argc = 1;
    static char name[] = "settings_qt";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    model::test::ModelOn on(7);
    DeviceParameterDialogs dialogs(on.m());
    platform::QtDialogs qt(nullptr, {});
    QString shown;
    bool open_after_first_ok = false;
    QTimer::singleShot(0, [&] {
        QWidget* d = QApplication::activeModalWidget();
        auto* edit = d->findChild<QLineEdit*>();
        QPushButton* ok = nullptr;
        for (auto* b : d->findChildren<QPushButton*>()) {
            if (b->text() == "OK") {
                ok = b;
            }
        }
        edit->setFocus();
        QApplication::processEvents();
        edit->setText("30");
        // Pressing OK takes the focus from the field first.
        ok->setFocus();
        QApplication::processEvents();
        shown = edit->text();
        ok->click();
        open_after_first_ok = d->isVisible();
        if (open_after_first_ok) {
            ok->click();
        }
    });
    EXPECT_EQ(dialogs.can_parameters(qt), 1);
    EXPECT_EQ(shown, "24");
    EXPECT_TRUE(open_after_first_ok);
    EXPECT_EQ(on.m().records.device_settings.can.node_id, 24);
}

} // namespace
} // namespace zm::settings
