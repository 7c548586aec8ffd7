/*
 * Builds dialogs from a constant table of templates, each with its items, grid positions and texts
 * in three languages. dialog_number packs language and dialog into one number; make_dialog takes
 * it apart, finds the template and lets make_item create a widget for each entry. OK and Cancel
 * are not in the table but added to every dialog in a column of their own. Widgets are named after
 * their item ids, which is how dialog_item finds them again.
 */
#include "trend/app/dialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <initializer_list>

#include "platform/ui/one_line_edit.h"

namespace zm::trend {

namespace {

// ok and cancel are kinds apart from button because make_item connects them to the dialog's result
// and moves them to the last column.
enum class Kind { label, edit, list, button, ok, cancel };

// An item with its text in German, English and French (UTF-8 for the screen).
struct Item {
    int id; // -1: a label nothing refers to
    Kind kind;
    int row, column;
    const char* text[3];
};

struct Template {
    int n;
    const char* caption[3];
    std::initializer_list<Item> items;
};

// The column 0 here is a placeholder: make_item replaces it with the last column of the dialog
// being built.
const Item kOk{kItemOk, Kind::ok, 0, 0, {"OK", "OK", "OK"}};
const Item kCancel{kItemCancel, Kind::cancel, 1, 0, {"Abbrechen", "Cancel", "Annuler"}};

// One template per dialog, its texts in the three languages; OK and Cancel in the last column.
const Template kTemplates[] = {
    {kDialogSampling,
     {"Trend", "Trend", "Tendance"},
     {{-1, Kind::label, 0, 0, {"Abtastzeit [s]:", "Sampling time [s]:", "Interv. d'éch. [s]:"}},
      {kItemSampleTime, Kind::edit, 0, 1, {"", "", ""}},
      {-1, Kind::label, 1, 0, {"Abtastschritte:", "Sampling steps:", "Echelons échant.:"}},
      {kItemSteps, Kind::edit, 1, 1, {"", "", ""}},
      {-1, Kind::label, 2, 0, {"Am Ende:", "At the end:", "A la fin:"}},
      {kItemEndMode, Kind::list, 2, 1, {"", "", ""}},
      {kItemCopyNames, Kind::button, 3, 1, {"Namen kopieren", "Copy names", "Copier les noms"}}}},
    {kDialogCommunication,
     {"Kommunikation", "Communication", "Communication"},
     {{-1, Kind::label, 0, 0, {"Protokoll:", "Protocol:", "Protocole:"}},
      {kItemProtocol, Kind::list, 0, 1, {"", "", ""}},
      {kItemDataBits, Kind::label, 0, 2, {"7 Bit", "7 Bit", "7 Bit"}},
      {-1, Kind::label, 1, 0, {"Schnittstelle:", "Port:", "Port:"}},
      {kItemPort, Kind::list, 1, 1, {"", "", ""}},
      {-1, Kind::label, 2, 0, {"Baudrate:", "Baud rate:", "Vitesse:"}},
      {kItemBaud, Kind::list, 2, 1, {"", "", ""}},
      {-1, Kind::label, 3, 0, {"Adresse:", "Address:", "Adresse:"}},
      {kItemAddress, Kind::edit, 3, 1, {"", "", ""}}}},
    {kDialogInfo,
     {"Info zum Programm", "Info", "Info sur programme"},
     {{-1, Kind::label, 0, 0, {"ZCURVE", "ZCURVE", "ZCURVE"}},
      {-1, Kind::label, 1, 0,
       {"Trendaufzeichnung und -anzeige, Version 7.0", "Trend recorder and display, version 7.0",
        "Enregistreur de tendances, version 7.0"}},
      {-1, Kind::label, 2, 0, {"Tavo GmbH", "Tavo GmbH", "Tavo GmbH"}},
      {-1, Kind::label, 3, 0, {"Tavo Tools", "Tavo Tools", "Tavo Tools"}}}},
};

// Creates one widget and hands it to the dialog's grid, which makes the dialog its owner. The
// dialog must already have its QGridLayout, and language must be 0 to 2.
void make_item(const Item& i, int language, QDialog* d, int last_column) {
    const QString text = QString::fromUtf8(i.text[language]);
    QWidget* w = nullptr;
    switch (i.kind) {
    case Kind::label: w = new QLabel(text); break;
    case Kind::edit: {
        // A pasted line break is a blank, as the edit shows it.
        auto* e = new QLineEdit;
        platform::keep_one_line(e);
        e->setText(text);
        w = e;
        break;
    }
    case Kind::list: w = new QComboBox; break;
    case Kind::button: w = new QPushButton(text); break;
    case Kind::ok:
    case Kind::cancel: {
        auto* b = new QPushButton(text);
        b->setDefault(i.kind == Kind::ok);
        // The dialog is the receiver, so a caller that must check its fields first can drop this
        // connection with disconnect on the dialog, as the sampling dialog does.
        QObject::connect(b, &QPushButton::clicked, d, i.kind == Kind::ok ? &QDialog::accept : &QDialog::reject);
        w = b;
        break;
    }
    }
    // This name is the key dialog_item searches for; both must build it the same way.
    if (i.id >= 0) w->setObjectName(QStringLiteral("item%1").arg(i.id));
    const bool button_column = i.kind == Kind::ok || i.kind == Kind::cancel;
    static_cast<QGridLayout*>(d->layout())->addWidget(w, i.row, button_column ? last_column : i.column);
}

} // namespace

// Communication in English is 1 * 1000 + 5000 + 7 = 6007; an unknown language 5 counts as 0 and
// gives 5007.
int dialog_number(int language, int n) { return (language >= 0 && language <= 2 ? language : 0) * 1000 + 5000 + n; }

std::unique_ptr<QDialog> make_dialog(int number, QWidget* parent) {
    // The reverse of dialog_number: 6007 gives language 1 and n 7. 8001 gives language 3 and is
    // refused below, before language indexes any text.
    const int language = (number - 5000) / 1000, n = (number - 5000) % 1000;
    const auto t = std::find_if(std::begin(kTemplates), std::end(kTemplates), [n](const Template& x) { return x.n == n; });
    if (number < 5000 || language > 2 || t == std::end(kTemplates)) return nullptr;
    auto d = std::make_unique<QDialog>(parent);
    d->setWindowTitle(QString::fromUtf8(t->caption[language]));
    // Constructed with the dialog as parent, the layout installs itself there; make_item fetches
    // it from the dialog.
    new QGridLayout(d.get());
    int last_column = 0;
    // One past the highest column in use: the communication dialog fills columns 0 to 2, so its OK
    // and Cancel go to column 3.
    for (const Item& i : t->items) last_column = std::max(last_column, i.column + 1);
    for (const Item& i : t->items) make_item(i, language, d.get(), last_column);
    make_item(kOk, language, d.get(), last_column);
    make_item(kCancel, language, d.get(), last_column);
    return d;
}

} // namespace zm::trend
