#include "langselect/language_select_dialog.h"

#include <QFont>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace zm::langselect {
namespace {

constexpr int kPictureWidth = 88;
constexpr int kPictureHeight = 49;

struct Language {
    const char* label; // with its mnemonic
    const char* title; // the dialog title in this language
    QColor colour;
};

const std::array<Language, kLanguages> kTable = {{
    {"&Deutsch", "Sprache", QColor(0xC8, 0x32, 0x32)},
    {"&English", "Language", QColor(0x28, 0x46, 0x96)},
    {"&Francais", "Langue", QColor(0x32, 0x5A, 0xB4)},
    {"&Italiano", "Lingua", QColor(0x28, 0x8C, 0x46)},
    {"E&spa\u00f1ol", "Lengua", QColor(0xD2, 0x96, 0x1E)},
    {"&Nederlands", "Taal", QColor(0xDC, 0x64, 0x14)},
}};

enum class Look { normal, pressed, focused, disabled };

// The button picture: the language's name on a plate of its own colour. The other looks are
// derived from it: pressed darker, the focused one framed in yellow with a dotted line inside,
// so that the button Return and Space would choose stands out, disabled grey.
QPixmap picture(const Language& lang, Look look) {
    const bool disabled = look == Look::disabled;
    QPixmap pm(kPictureWidth, kPictureHeight);
    QColor face = disabled ? QColor(0xC0, 0xC0, 0xC0) : lang.colour;
    if (look == Look::pressed) {
        face = face.darker(130);
    }
    pm.fill(face);
    QPainter p(&pm);
    p.setPen(QPen(disabled ? QColor(0x80, 0x80, 0x80) : Qt::black, 2));
    p.drawRect(1, 1, kPictureWidth - 2, kPictureHeight - 2);
    if (look == Look::focused) {
        p.setPen(QPen(QColor(0xFF, 0xE0, 0x00), 4));
        p.drawRect(4, 4, kPictureWidth - 8, kPictureHeight - 8);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(7, 7, kPictureWidth - 15, kPictureHeight - 15);
    }
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(disabled ? QColor(0x80, 0x80, 0x80) : Qt::white);
    QString name = QString::fromUtf8(lang.label);
    name.remove(QLatin1Char('&'));
    p.drawText(pm.rect(), Qt::AlignCenter, name);
    return pm;
}

// A button that is its picture, one of four by its state, and nothing else.
class PictureButton final : public QPushButton {
public:
    PictureButton(const Language& lang, QWidget* parent) : QPushButton(parent) {
        for (const Look look : {Look::normal, Look::pressed, Look::focused, Look::disabled}) {
            pictures_[static_cast<std::size_t>(look)] = picture(lang, look);
        }
        setFixedSize(kPictureWidth, kPictureHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Look look = !isEnabled() ? Look::disabled
                          : isDown()   ? Look::pressed
                          : hasFocus() ? Look::focused
                                       : Look::normal;
        QPainter(this).drawPixmap(0, 0, pictures_[static_cast<std::size_t>(look)]);
    }

private:
    std::array<QPixmap, 4> pictures_;
};

} // namespace

CLanguageSelectDlg::CLanguageSelectDlg(QWidget* parent, int current, int mask)
    : QDialog(parent), opening_(current), chosen_(current) {
    setModal(true);
    int y = 10;
    int button_width = kPictureWidth;
    for (int i = 0; i < kLanguages; ++i) {
        const Language& lang = kTable[static_cast<std::size_t>(i)];
        auto* b = new PictureButton(lang, this);
        buttons_[static_cast<std::size_t>(i)] = b;
        b->setShortcut(QKeySequence::mnemonic(QString::fromUtf8(lang.label)));
        b->setAccessibleName(QString::fromUtf8(lang.label).remove(QLatin1Char('&')));
        button_width = b->width();
        if ((mask & (1 << i)) == 0) {
            b->setEnabled(false);
            b->hide();
            continue;
        }
        // The current language's button wins the focus when it is offered, else the first one.
        if (preferred_ == nullptr || i == current) {
            preferred_ = b;
        }
        b->move(20, y);
        y += b->height() + 4;
        connect(b, &QPushButton::clicked, this, [this, i] { choose(i); });
    }
    setWindowTitle(current >= 0 && current < kLanguages ? QString::fromUtf8(kTable[static_cast<std::size_t>(current)].title)
                                                        : QString());
    setFixedSize(button_width + 40, y + 10);
    if (preferred_ != nullptr) {
        preferred_->setFocus();
        preferred_->setDefault(true);
    }
    if (QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void CLanguageSelectDlg::choose(int language) {
    chosen_ = language;
    accept();
}

} // namespace zm::langselect
