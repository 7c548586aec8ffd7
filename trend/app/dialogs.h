#pragma once
// ZCURVE's dialog templates: one per dialog and language, numbered language x 1000 + 5000
// + n (n 1 sampling, 7 communication, 9 program info), each with its items by id. The
// windows ask for a template by number and fill its items; nothing else lays them out.
#include <QDialog>
#include <memory>

namespace zm::trend {

enum TrendDialog { kDialogSampling = 1, kDialogCommunication = 7, kDialogInfo = 9 };

// Item ids of the templates.
enum TrendDialogItem {
    kItemOk = 1,
    kItemCancel = 2,
    kItemCopyNames = 1001, // sampling
    kItemSampleTime = 1002,
    kItemSteps = 1003,
    kItemEndMode = 1005,
    kItemAddress = 1001, // communication
    kItemPort = 1011,
    kItemBaud = 1012,
    kItemProtocol = 1015,
    kItemDataBits = 1016,
};

// The number of dialog n in a language (0 German, 1 English, 2 French; others German).
int dialog_number(int language, int n);

// The dialog of a template number with its caption and items; none for an unknown number.
// OK accepts and Cancel rejects unless the caller connects them otherwise.
std::unique_ptr<QDialog> make_dialog(int number, QWidget* parent);

// An item of a dialog made from a template, by id; none when it has no such item.
template <class T = QWidget> T* dialog_item(const QDialog& dialog, int id) {
    return dialog.findChild<T*>(QStringLiteral("item%1").arg(id));
}

} // namespace zm::trend
