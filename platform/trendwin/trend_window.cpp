#include "platform/trendwin/trend_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QValidator>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/one_line_edit.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/qt_text.h"

namespace zm::trendwin {

namespace {

constexpr int kMarginLeft = 72, kMarginRight = 64, kMarginTop = 24, kLane = 12, kTimeAxis = 20;

const char* text(int language, int id) {
    static const char* const texts[3][4] = {
        {"Zeit", "Cursor", "Kanäle", "Name"},
        {"time", "cursor", "channels", "name"},
        {"temps", "curseur", "canaux", "nom"},
    };
    return texts[std::clamp(language, 0, 2)][id];
}

QColor channel_colour(std::int32_t cr, int k, bool digital) {
    if (cr != 0) return QColor(cr & 0xFF, (cr >> 8) & 0xFF, (cr >> 16) & 0xFF);
    static const QColor analog[] = {Qt::red, Qt::blue, QColor(0, 140, 0), Qt::magenta,
                                    QColor(200, 120, 0), Qt::darkCyan, Qt::darkGray, Qt::black};
    return digital ? QColor::fromHsv((k * 29) % 360, 200, 170) : analog[k % 8];
}

int visible_digital(const TrendRecorder& r) {
    int n = 0;
    for (int k = 0; k < r.digital_count(); ++k) n += r.channels().digital[k].bVisible != 0;
    return n;
}

QString clock_text(std::int64_t ms) {
    const std::int64_t s = ms / 1000;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return QString::fromLatin1(buffer);
}

QRect plot_of(const QRect& area, const TrendRecorder& r) {
    const int lanes = visible_digital(r) * kLane;
    return QRect(area.left() + kMarginLeft, area.top() + kMarginTop, std::max(10, area.width() - kMarginLeft - kMarginRight),
                 std::max(10, area.height() - kMarginTop - lanes - kTimeAxis));
}

} // namespace

void paint_trend(QPainter& p, const QRect& area, const TrendRecorder& r, int language) {
    p.fillRect(area, Qt::white);
    const QRect plot = plot_of(area, r);
    p.setPen(QColor(220, 220, 220));
    for (int i = 1; i < 10; ++i) {
        const int x = plot.left() + plot.width() * i / 10, y = plot.top() + plot.height() * i / 10;
        p.drawLine(x, plot.top(), x, plot.bottom());
        p.drawLine(plot.left(), y, plot.right(), y);
    }
    p.setPen(Qt::black);
    p.drawRect(plot);

    // Axis scales: the left and right axes show the ranges of their chosen channels.
    for (int axis = 0; axis < 2 && r.analog_count() > 0; ++axis) {
        const int k = r.axis_channel(axis);
        const Scale s = r.scale(k);
        p.setPen(channel_colour(r.channels().analog[k].crLine, k, false));
        for (int i = 0; i <= 4; ++i) {
            const int y = plot.bottom() - plot.height() * i / 4;
            const QString label = QString::number(s.min + (s.max - s.min) * i / 4.0, 'g', 5);
            const QRect box = axis == 0 ? QRect(area.left(), y - 7, kMarginLeft - 4, 14)
                                        : QRect(plot.right() + 4, y - 7, kMarginRight - 4, 14);
            p.drawText(box, (axis == 0 ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, label);
        }
    }

    const int begin = r.view_begin(), end = r.view_end(), span = r.visible_steps();
    const auto x_of = [&](int index) {
        return plot.left() + (span > 1 ? static_cast<double>(index - begin) * (plot.width() - 1) / (span - 1) : 0.0);
    };
    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int k = 0; k < r.analog_count(); ++k) {
        if (r.channels().analog[k].bVisible == 0 || end - begin < 1) continue;
        QPainterPath path;
        for (int i = begin; i < end; ++i) {
            const double y = plot.bottom() - r.position(r.value(i, k), k) * (plot.height() - 1);
            // A value beyond the scale lies on the plot's edge, as a recorder's pen pins at full
            // scale; outside the clip it would not be drawn at all.
            const QPointF pt(
                x_of(i), std::clamp(y, static_cast<double>(plot.top()), static_cast<double>(plot.bottom())));
            if (i == begin) path.moveTo(pt);
            else path.lineTo(pt);
        }
        p.setPen(QPen(channel_colour(r.channels().analog[k].crLine, k, false), 1));
        p.drawPath(path);
    }
    p.restore();

    // Digital lanes under the plot: a bar where the state is 1.
    int lane = 0;
    for (int k = 0; k < r.digital_count(); ++k) {
        const zcl_digital_record& d = r.channels().digital[k];
        if (d.bVisible == 0) continue;
        const int y = plot.bottom() + 2 + lane * kLane;
        const QColor colour = channel_colour(d.crLine, k, true);
        p.setPen(colour);
        p.drawText(QRect(area.left(), y, kMarginLeft - 4, kLane), Qt::AlignRight | Qt::AlignVCenter,
                   platform::from_1252(d.szName));
        for (int i = begin; i < end; ++i) {
            if (!r.state(i, k)) continue;
            int j = i;
            while (j + 1 < end && r.state(j + 1, k)) ++j;
            const double x0 = x_of(i), x1 = std::max(x_of(j), x0 + 1);
            p.fillRect(QRectF(x0, y + 2, x1 - x0, kLane - 4), colour);
            i = j;
        }
        ++lane;
    }

    // Time axis: the times of the first and last sample in view.
    p.setPen(Qt::black);
    const int ty = plot.bottom() + 2 + lane * kLane;
    const std::int64_t first = r.first_sample() + begin;
    p.drawText(QRect(plot.left(), ty, plot.width() / 2, kTimeAxis), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8(text(language, 0)) + " " + clock_text(first * r.period_ms()));
    p.drawText(QRect(plot.center().x(), ty, plot.width() / 2, kTimeAxis), Qt::AlignRight | Qt::AlignVCenter,
               clock_text((first + span - 1) * r.period_ms()));

    if (const auto c = r.readout()) {
        const int index = static_cast<int>(c->sample - r.first_sample());
        if (index >= begin && index < end) {
            const int x = static_cast<int>(x_of(index));
            p.setPen(QPen(Qt::black, 1, Qt::DashLine));
            p.drawLine(x, plot.top(), x, plot.bottom() + lane * kLane);
        }
        QString line = QString::fromUtf8(text(language, 1)) + " " + clock_text(c->time_ms);
        for (int k = 0; k < r.analog_count(); ++k) line += QString("  X%1=%2").arg(k + 1).arg(c->values[k], 0, 'f', 2);
        p.setPen(Qt::black);
        p.drawText(QRect(area.left() + 4, area.top(), area.width() - 8, kMarginTop), Qt::AlignLeft | Qt::AlignVCenter, line);
    }
}

TrendWindow::TrendWindow(TrendRecorder& recorder, QWidget* parent) : QWidget(parent, Qt::Window), recorder_(recorder) {
    setFocusPolicy(Qt::StrongFocus);
    resize(640, 400);
    // Whole on the screen, frame and all, at any scale: the curves are drawn into what it has.
    platform::ScreenFit::watch(*this);
}

QRect TrendWindow::plot_area() const { return plot_of(rect(), recorder_); }

void TrendWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_trend(p, rect(), recorder_, language_);
}

void TrendWindow::mousePressEvent(QMouseEvent* e) {
    const QRect plot = plot_area();
    if (e->button() == Qt::LeftButton && plot.contains(e->position().toPoint())) {
        recorder_.set_cursor_at((e->position().x() - plot.left()) / std::max(1, plot.width() - 1));
    } else {
        recorder_.clear_cursor();
    }
    update();
}

void TrendWindow::wheelEvent(QWheelEvent* e) {
    const int step = std::max(1, recorder_.visible_steps() / 10);
    recorder_.scroll(e->angleDelta().y() > 0 ? step : -step);
    update();
}

void TrendWindow::keyPressEvent(QKeyEvent* e) {
    const int page = std::max(1, recorder_.visible_steps() - 1);
    switch (e->key()) {
    case Qt::Key_Left: recorder_.scroll(std::max(1, page / 10)); break;
    case Qt::Key_Right: recorder_.scroll(-std::max(1, page / 10)); break;
    case Qt::Key_PageUp: recorder_.scroll(page); break;
    case Qt::Key_PageDown: recorder_.scroll(-page); break;
    case Qt::Key_Home: recorder_.scroll(recorder_.size()); break;
    case Qt::Key_End: recorder_.follow(); break;
    case Qt::Key_Plus: recorder_.set_visible_steps(recorder_.visible_steps() / 2); break;
    case Qt::Key_Minus: recorder_.set_visible_steps(recorder_.visible_steps() * 2); break;
    default: QWidget::keyPressEvent(e); return;
    }
    update();
}

void TrendWindow::closeEvent(QCloseEvent* e) {
    // The user's close (its close box, the desktop's close key) comes from the window system:
    // the program owns the window's life, so the close only hides it and tells the program at
    // the next cycle. A close of the host's own (its quit() closes every window first) is
    // taken, or the host could never end while a trend shows.
    if (!e->spontaneous()) {
        e->accept();
        return;
    }
    closed_ = true;
    hide();
    e->ignore();
}

namespace {

// A scale field that shows a decimal point whatever the desktop's locale, as the trend files,
// the scales and the device do, and takes a typed comma as that point: "55,5" is 55.5, never
// 555 or 55.
class PointSpinBox : public QDoubleSpinBox {
public:
    PointSpinBox() { setLocale(QLocale::c()); }

protected:
    QValidator::State validate(QString& text, int& pos) const override {
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        return QDoubleSpinBox::validate(text, pos);
    }
    double valueFromText(const QString& text) const override {
        QString point = text;
        point.replace(QLatin1Char(','), QLatin1Char('.'));
        return QDoubleSpinBox::valueFromText(point);
    }
};

} // namespace

bool edit_channels(QWidget* parent, zcl_channel_config* config, int analog, int digital, int language) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8(text(language, 2)));
    auto* grid = new QGridLayout;
    // Each row's fields and what they showed at the start.
    struct Row {
        QLineEdit* name;
        QCheckBox* visible;
        QDoubleSpinBox* min = nullptr;
        QDoubleSpinBox* max = nullptr;
        QString name_shown;
        bool visible_shown = false;
        double min_shown = 0, max_shown = 0;
    };
    std::vector<Row> rows;
    int line = 0;
    const auto add = [&](const QString& label, char* name, std::size_t size, uint16_t visible,
                         const float* lo, const float* hi) {
        Row row{new QLineEdit, new QCheckBox, nullptr, nullptr, {}, false, 0, 0};
        // A name is one line of the trend program's file and of the tool's: a pasted line
        // break is a blank, as the edit shows it. Its bytes are 1252, as every text of the
        // device.
        platform::keep_one_line(row.name);
        row.name->setMaxLength(static_cast<int>(size) - 1);
        row.name->setText(platform::from_1252(name));
        row.visible->setChecked(visible != 0);
        row.name_shown = row.name->text();
        row.visible_shown = row.visible->isChecked();
        grid->addWidget(new QLabel(label), line, 0);
        grid->addWidget(row.name, line, 1);
        grid->addWidget(row.visible, line, 2);
        if (lo != nullptr) {
            row.min = new PointSpinBox;
            row.max = new PointSpinBox;
            for (auto* s : {row.min, row.max}) {
                s->setRange(-1e7, 1e7);
                s->setDecimals(3);
            }
            row.min->setValue(*lo);
            row.max->setValue(*hi);
            row.min_shown = row.min->value();
            row.max_shown = row.max->value();
            grid->addWidget(row.min, line, 3);
            grid->addWidget(row.max, line, 4);
        }
        rows.push_back(row);
        ++line;
    };
    for (int k = 0; k < analog; ++k) {
        auto& a = config->analog[k];
        add(QString("X%1").arg(k + 1), a.szName, sizeof a.szName, a.bVisible, &a.fScaleMin, &a.fScaleMax);
    }
    for (int k = 0; k < digital; ++k) {
        auto& d = config->digital[k];
        add(QString("d%1").arg(k + 1), d.szName, sizeof d.szName, d.bVisible, nullptr, nullptr);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* inner = new QWidget;
    inner->setLayout(grid);
    auto* scroll = new QScrollArea;
    scroll->setWidget(inner);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    // On a screen too small for all rows the rows scroll; the dialog and its buttons stay on it.
    platform::ScreenFit::watch(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only what the user changed is taken: a field left as it showed keeps its value to the
    // byte, though the field shows it rounded (a scale to three decimals) or cut (a name).
    const auto put_name = [](const Row& row, char* out, std::size_t size) {
        if (row.name->text() == row.name_shown)
            return;
        // A character 1252 does not have is a '?', as in the tool's fields.
        const std::string bytes = platform::to_1252(row.name->text()).substr(0, size - 1);
        std::memset(out, 0, size);
        std::memcpy(out, bytes.data(), bytes.size());
    };
    const auto put_visible = [](const Row& row, uint16_t* out) {
        if (row.visible->isChecked() != row.visible_shown)
            *out = row.visible->isChecked() ? 1 : 0;
    };
    const auto put_scale = [](const QDoubleSpinBox* box, double shown, float* out) {
        if (box->value() != shown)
            *out = static_cast<float>(box->value());
    };
    for (int k = 0; k < analog; ++k) {
        auto& a = config->analog[k];
        const Row& row = rows[static_cast<std::size_t>(k)];
        put_name(row, a.szName, sizeof a.szName);
        put_visible(row, &a.bVisible);
        put_scale(row.min, row.min_shown, &a.fScaleMin);
        put_scale(row.max, row.max_shown, &a.fScaleMax);
    }
    for (int k = 0; k < digital; ++k) {
        auto& d = config->digital[k];
        const Row& row = rows[static_cast<std::size_t>(analog + k)];
        put_name(row, d.szName, sizeof d.szName);
        put_visible(row, &d.bVisible);
    }
    return true;
}

} // namespace zm::trendwin
