#pragma once
// The language selection dialog: one picture button per offered language, stacked; a
// click chooses that language and closes the dialog.
#include <QDialog>
#include <array>

class QPushButton;

namespace zm::langselect {

inline constexpr int kLanguages = 6;

class CLanguageSelectDlg : public QDialog {
public:
    CLanguageSelectDlg(QWidget* parent, int current, int mask);

    int opening_language() const { return opening_; }
    int chosen_language() const { return chosen_; }
    QPushButton* button(int language) const { return buttons_[static_cast<std::size_t>(language)]; }
    // The button that gets the focus when the dialog shows (nullptr when none is offered).
    QPushButton* preferred_button() const { return preferred_; }

private:
    void choose(int language);

    int opening_;
    int chosen_;
    std::array<QPushButton*, kLanguages> buttons_{};
    QPushButton* preferred_ = nullptr;
};

} // namespace zm::langselect
