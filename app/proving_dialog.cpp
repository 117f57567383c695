/*
 * Drives the proving of a density meter factor through an owned Proving object. Proving samples
 * runs over the session, takes a pycnometer reference for each accepted run, evaluates a new
 * factor and writes it to item 179. build() lays out a fixed row for the present factor, a
 * scrolling page, and a fixed button row. The page holds the run statistics, the pycnometer input,
 * the stage and run tables, the limits and the result. Signals from Proving and its sampler call
 * refresh_run (coalesced by a 200 ms single-shot timer), refresh_runs, show_present and
 * write_ended, which rebuild labels and tables from Proving's state. report() turns closed stages
 * and open runs into an HTML document for printing or PDF, and ProvingCommand opens a fresh dialog
 * from the main window's prove button.
 */
#include "proving_dialog.h"

#include "change_recorder.h"
#include "configuration_sheet.h"
#include "file_dialogs.h"
#include "mainwindow.h"
#include "proving.h"
#include "screen_fit.h"
#include "ui_mainwindowclass.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using namespace proving;

// The run's density as a small line, so that a drift or a jump shows at a
// glance; its range is printed beside it.
class TrendStrip : public QWidget {
public:
    // At least 220 by 56 pixels; the fixed vertical policy lets the strip widen with the dialog
    // but never grow taller.
    explicit TrendStrip(QWidget *parent) : QWidget(parent)
    {
        setMinimumSize(220, 56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Takes a copy of the points and schedules a repaint; nothing is drawn here.
    void set(const QVector<double> &points)
    {
        points_ = points;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        // With fewer than two points only the frame is drawn, which also keeps the x step below
        // from dividing by size() − 1 = 0.
        if (points_.size() < 2)
            return;
        // The early return guarantees a non-empty vector, so both iterators point at real values.
        const auto [lo, hi] = std::minmax_element(points_.begin(), points_.end());
        // A steady reading is a line through the middle.
        const double span = *hi - *lo > 0 ? *hi - *lo : 2;
        // For a flat series the window is one unit either side: all points at 1.0 give low 0 and
        // span 2, so each y fraction is (1.0 − 0) / 2 = 0.5.
        const double low = *hi - *lo > 0 ? *lo : *lo - 1;
        const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
        QPainterPath path;
        for (int i = 0; i < points_.size(); ++i) {
            // x spreads the points evenly from the left to the right edge of the 4-pixel-inset
            // area, and y puts the lowest value on the bottom edge and the highest on the top;
            // e.g. 5 points over 212 pixels step 53 pixels apart.
            const QPointF at(area.left() + area.width() * i / (points_.size() - 1),
                             area.bottom() - area.height() * (points_[i] - low) / span);
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().highlight().color(), 1.5));
        p.drawPath(path);
    }

private:
    QVector<double> points_;
};

namespace {

// A percentage keeps its sign and its "%" together, whatever the width.
const QString PERCENT = QStringLiteral("\u00a0%");

// NaN or an infinity shows as an en dash rather than "nan" or "inf".
QString num(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("–");
}

// Zero and positive values get an explicit "+", negatives keep their own "-": 0.1 with 4 decimals
// gives "+0.1000 %", −0.25 with 3 gives "-0.250 %", the space being the no-break one.
QString signed_percent(double v, int decimals)
{
    if (!std::isfinite(v))
        return QStringLiteral("–");
    return (v >= 0 ? QStringLiteral("+") : QString()) + QString::number(v, 'f', decimals) + PERCENT;
}

// Plain text format, so text that happens to look like markup is shown as typed.
QLabel *plain_label(const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The object name lets the field be found by name; the width is capped at 110 pixels.
QLineEdit *number_edit(const char *name, const QString &text = QString())
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(QLatin1String(name));
    edit->setMaximumWidth(110);
    return edit;
}

// A table whose columns are as wide as their widest cell: numbers show
// whole, and the dialog's page scrolls where the table is wider than it.
QTableWidget *whole_number_table(const char *name, const QStringList &heads)
{
    // Starts with no rows; columns size to their contents, the last one stretches, and with the
    // horizontal scroll bar off hold_width must keep the table wide enough.
    auto *table = new QTableWidget(0, heads.size());
    table->setObjectName(QLatin1String(name));
    table->setHorizontalHeaderLabels(heads);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    return table;
}

// Keeps `table` as wide as its columns, so that the page scrolls rather
// than the table cutting a number.
void hold_width(QTableWidget *table)
{
    // The width is, for each column, the larger of the header's size hint and the column's width,
    // plus the frame on both sides; e.g. columns 80 and 120 with header hints 90 and 100 and a
    // 1-pixel frame give 2 + 90 + 120 = 212.
    table->resizeColumnsToContents();
    int width = 2 * table->frameWidth();
    for (int c = 0; c < table->columnCount(); ++c)
        width += table->horizontalHeader()->sectionSizeHint(c) > table->columnWidth(c)
                     ? table->horizontalHeader()->sectionSizeHint(c)
                     : table->columnWidth(c);
    table->setMinimumWidth(width);
}

// Fills consecutive columns starting at `first`, all right-aligned; the table takes ownership of
// each new item and replaces any item already there.
void set_cells(QTableWidget *table, int row, int first, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells[c]);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, first + c, item);
    }
}

// Only marked here; the text is translated where it is used with tr() in build_run, under the same
// "ProvingDialog" context.
const char *const QUANTITIES[3] = {QT_TRANSLATE_NOOP("ProvingDialog", "Density (g/cm³)"),
                                   QT_TRANSLATE_NOOP("ProvingDialog", "Fluid temp (°F)"),
                                   QT_TRANSLATE_NOOP("ProvingDialog", "Pressure (psi)")};
// Decimals per quantity, in the order of QUANTITIES; refresh_run shows mean and standard deviation
// with one decimal more than min and max.
const int DECIMALS[3] = {5, 2, 2};

// Where the dialog wants to be when the screen has room: every part in view.
constexpr int ROOMY_WIDTH = 960;

} // namespace

// build() comes first because every connection below and both refreshes touch its widgets.
// read_present() then starts the read of the present factor, and the two refreshes fill the
// widgets from the initial empty state.
ProvingDialog::ProvingDialog(ProcessorSession *session, QWidget *parent)
    : QDialog(parent), proving_(std::make_unique<Proving>(session))
{
    setObjectName(QStringLiteral("proving_dialog"));
    setWindowTitle(tr("Prove Density Meter Factor"));
    setSizeGripEnabled(true);
    build();
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(200);
    connect(refresh_, &QTimer::timeout, this, &ProvingDialog::refresh_run);
    // Sampler updates are coalesced: the first one starts the timer, and later ones while it runs
    // add nothing, so refresh_run runs at most once per 200 ms while samples keep coming.
    connect(proving_->sampler(), &RunSampler::updated, this, [this] {
        if (!refresh_->isActive())
            refresh_->start();
    });
    connect(proving_.get(), &Proving::runsChanged, this, &ProvingDialog::refresh_runs);
    connect(proving_.get(), &Proving::presentChanged, this, &ProvingDialog::show_present);
    connect(proving_.get(), &Proving::writeEnded, this, &ProvingDialog::write_ended);
    proving_->read_present();
    refresh_run();
    refresh_runs();
}

ProvingDialog::~ProvingDialog() = default;

void ProvingDialog::build()
{
    auto *top = new QVBoxLayout(this);
    auto *present_row = new QHBoxLayout;
    present_ = plain_label();
    present_->setObjectName(QStringLiteral("proving_present_factor"));
    present_->setWordWrap(true);
    QFont bold = present_->font();
    bold.setBold(true);
    present_->setFont(bold);
    present_row->addWidget(present_, 1);
    read_again_ = new QPushButton(tr("Read &Again"));
    read_again_->setObjectName(QStringLiteral("proving_read_present"));
    read_again_->setToolTip(tr("Read the factor the processor holds (item 179) again"));
    present_row->addWidget(read_again_);
    top->addLayout(present_row);
    connect(read_again_, &QPushButton::clicked, this, [this] { proving_->read_present(); });
    stage_ = plain_label();
    stage_->setObjectName(QStringLiteral("proving_stage"));
    stage_->setWordWrap(true);
    // Hidden until refresh_stages finds the proving in its checking stage.
    stage_->hide();
    top->addWidget(stage_);

    // Everything between the factor and the buttons scrolls when the
    // screen is short of room; the factor and the buttons stay in view.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("proving_page"));
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    auto *first = new QHBoxLayout;
    first->addWidget(build_run(), 1);
    first->addWidget(build_pycnometer(), 1);
    rows->addLayout(first);
    rows->addWidget(build_runs(), 1);
    auto *last = new QHBoxLayout;
    last->addWidget(build_limits(), 1);
    last->addWidget(build_result(), 1);
    rows->addLayout(last);
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("proving_scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidget(page);
    top->addWidget(scroll_, 1);

    auto *bottom = new QHBoxLayout;
    auto *print = new QPushButton(tr("&Print Report…"));
    print->setObjectName(QStringLiteral("proving_print"));
    auto *pdf = new QPushButton(tr("E&xport PDF…"));
    pdf->setObjectName(QStringLiteral("proving_pdf"));
    auto *close = new QPushButton(tr("&Close"));
    close->setObjectName(QStringLiteral("proving_close"));
    close->setAutoDefault(false);
    bottom->addWidget(print);
    bottom->addWidget(pdf);
    bottom->addStretch();
    bottom->addWidget(close);
    top->addLayout(bottom);
    connect(print, &QPushButton::clicked, this, &ProvingDialog::print_report);
    connect(pdf, &QPushButton::clicked, this, &ProvingDialog::export_pdf);
    connect(close, &QPushButton::clicked, this, &ProvingDialog::reject);
    // Runs after every part is built so that every push button is reached. With no auto-default
    // button, Enter in a field clicks nothing; in the density field it is wired to Accept Run
    // instead.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);
}

QWidget *ProvingDialog::build_run()
{
    auto *run_box = new QGroupBox(tr("Run"));
    auto *run_layout = new QVBoxLayout(run_box);
    auto *buttons = new QHBoxLayout;
    start_ = new QPushButton(tr("&Start Run"));
    start_->setObjectName(QStringLiteral("proving_start_run"));
    stop_ = new QPushButton(tr("S&top Run"));
    stop_->setObjectName(QStringLiteral("proving_stop_run"));
    buttons->addWidget(start_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    run_layout->addLayout(buttons);
    auto *grid = new QGridLayout;
    const QStringList heads{tr("Count"), tr("Mean"), tr("Std dev"), tr("Min"), tr("Max")};
    for (int c = 0; c < heads.size(); ++c) {
        auto *head = plain_label(heads[c]);
        head->setAlignment(Qt::AlignRight);
        grid->addWidget(head, 0, c + 1);
    }
    // Row 0 holds the headings and column 0 the quantity names, so run_stats_[r][c] sits at grid
    // cell (r + 1, c + 1), in the order Count, Mean, Std dev, Min, Max.
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(plain_label(tr(QUANTITIES[r])), r + 1, 0);
        for (int c = 0; c < 5; ++c) {
            run_stats_[r][c] = plain_label();
            run_stats_[r][c]->setAlignment(Qt::AlignRight);
            grid->addWidget(run_stats_[r][c], r + 1, c + 1);
        }
    }
    run_layout->addLayout(grid);
    trend_ = new TrendStrip(run_box);
    run_layout->addWidget(trend_);
    run_state_ = plain_label();
    run_state_->setObjectName(QStringLiteral("proving_run_state"));
    run_state_->setWordWrap(true);
    run_layout->addWidget(run_state_);
    run_layout->addStretch();
    // refresh_run is called at once rather than waiting for the timer, so Start and Stop swap
    // their enabled state the moment either is pressed.
    connect(start_, &QPushButton::clicked, this, [this] {
        proving_->start_run();
        refresh_run();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        proving_->stop_run();
        refresh_run();
    });
    return run_box;
}

QWidget *ProvingDialog::build_pycnometer()
{
    auto *pyc_box = new QGroupBox(tr("Pycnometer"));
    auto *pyc_layout = new QVBoxLayout(pyc_box);
    auto *modes = new QHBoxLayout;
    by_density_ = new QRadioButton(tr("&Density"));
    by_density_->setObjectName(QStringLiteral("proving_by_density"));
    by_masses_ = new QRadioButton(tr("&Masses and volume"));
    by_masses_->setObjectName(QStringLiteral("proving_by_masses"));
    by_density_->setChecked(true);
    modes->addWidget(by_density_);
    modes->addWidget(by_masses_);
    modes->addStretch();
    pyc_layout->addLayout(modes);
    // Page 0 is the density entry and page 1 the masses and volume; the toggle of by_masses_
    // chooses between them.
    pycnometer_pages_ = new QStackedWidget;
    auto *density_page = new QWidget;
    auto *density_form = new QFormLayout(density_page);
    density_form->setContentsMargins(0, 0, 0, 0);
    density_ = number_edit("proving_pycnometer_density");
    density_unit_ = new QComboBox;
    density_unit_->setObjectName(QStringLiteral("proving_density_unit"));
    density_unit_->setAccessibleName(tr("Pycnometer density unit"));
    density_unit_->addItems(pycnometer_density_units());
    auto *density_row = new QHBoxLayout;
    density_row->addWidget(density_);
    density_row->addWidget(density_unit_);
    density_row->addStretch();
    // A row of two fields takes no buddy by itself: without one the access
    // key would show as a plain "&".
    auto *density_label = new QLabel(tr("Density at the run's co&nditions"));
    density_label->setBuddy(density_);
    density_form->addRow(density_label, density_row);
    pycnometer_pages_->addWidget(density_page);
    auto *mass_page = new QWidget;
    auto *form = new QFormLayout(mass_page);
    form->setContentsMargins(0, 0, 0, 0);
    filled_ = number_edit("proving_filled_mass");
    empty_ = number_edit("proving_empty_mass");
    volume_ = number_edit("proving_volume");
    // With both coefficients left at 0 the formula's volume is V0 itself, whatever the run's
    // temperature and pressure.
    gamma_t_ = number_edit("proving_gamma_t", QStringLiteral("0"));
    gamma_p_ = number_edit("proving_gamma_p", QStringLiteral("0"));
    base_t_ = number_edit("proving_base_temperature", QStringLiteral("15"));
    base_p_ = number_edit("proving_base_pressure", QStringLiteral("0"));
    form->addRow(tr("Filled mass m1 (g)"), filled_);
    form->addRow(tr("Empty mass m0 (g)"), empty_);
    form->addRow(tr("Volume V0 (cm³)"), volume_);
    form->addRow(tr("γT, cubical (1/°C)"), gamma_t_);
    form->addRow(tr("γP (1/bar)"), gamma_p_);
    form->addRow(tr("Base temperature t0 (°C)"), base_t_);
    form->addRow(tr("Base pressure p0 (bar gauge)"), base_p_);
    auto *formula = plain_label(tr("ρ = (m1 − m0) / V,  V = V0 · (1 + γT·(t − t0)) · (1 + γP·(p − "
                                   "p0)); t and p are the run's means in °C and bar."));
    formula->setWordWrap(true);
    form->addRow(formula);
    pycnometer_pages_->addWidget(mass_page);
    pyc_layout->addWidget(pycnometer_pages_);
    // Only by_masses_ is connected: in a pair of radio buttons its toggled signal fires on both
    // switches, on for masses and off for density.
    connect(by_masses_, &QRadioButton::toggled, this, [this](bool on) {
        pycnometer_pages_->setCurrentIndex(on ? 1 : 0);
        // The page in view decides the height, not the taller one behind it.
        for (int i = 0; i < pycnometer_pages_->count(); ++i)
            pycnometer_pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                                        i == pycnometer_pages_->currentIndex()
                                                            ? QSizePolicy::Preferred
                                                            : QSizePolicy::Ignored);
        pycnometer_pages_->adjustSize();
    });
    // The masses page starts out ignored in height, so the density page alone decides the box's
    // height until the toggle changes pages.
    mass_page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    auto *accept_row = new QHBoxLayout;
    accept_ = new QPushButton(tr("Acc&ept Run"));
    accept_->setObjectName(QStringLiteral("proving_accept_run"));
    accept_row->addWidget(accept_);
    accept_state_ = plain_label();
    accept_state_->setObjectName(QStringLiteral("proving_accept_state"));
    accept_state_->setWordWrap(true);
    accept_row->addWidget(accept_state_, 1);
    pyc_layout->addLayout(accept_row);
    pyc_layout->addStretch();
    connect(accept_, &QPushButton::clicked, this, &ProvingDialog::accept_run);
    // Enter in the density field accepts the run, the usual last step once the reference density
    // is typed.
    connect(density_, &QLineEdit::returnPressed, accept_, &QPushButton::click);
    return pyc_box;
}

QWidget *ProvingDialog::build_runs()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);

    // The closed stages: the proving and any check runs that led to a
    // write of their own, one line each; their runs are in the report.
    stages_box_ = new QGroupBox(tr("Written"));
    stages_box_->setObjectName(QStringLiteral("proving_stages_box"));
    auto *stages_layout = new QVBoxLayout(stages_box_);
    stages_ = whole_number_table("proving_stages", {tr("Stage"), tr("Factor during the runs"),
                                                    tr("Runs"), tr("New factor"), tr("Written"),
                                                    tr("Outcome"), tr("Factor held after")});
    stages_layout->addWidget(stages_);
    stages_box_->hide();
    column->addWidget(stages_box_);

    runs_box_ = new QGroupBox(tr("Runs"));
    runs_box_->setObjectName(QStringLiteral("proving_runs_box"));
    auto *runs_layout = new QVBoxLayout(runs_box_);
    runs_ = whole_number_table("proving_runs", {tr("Run"), tr("Density g/cm³"), tr("Std dev"),
                                                tr("n"), tr("Pycnometer g/cm³"), tr("Run factor"),
                                                tr("Deviation"), tr("Agrees")});
    // Column 6 is Deviation; e.g. a run factor of 1.0012 shows as "+0.1200 %".
    runs_->horizontalHeaderItem(6)->setToolTip(
        tr("How far the meter read from the pycnometer under the factor of the run: "
           "(run factor − 1) · 100 %"));
    // Room for the header and four rows before the table needs to scroll.
    runs_->setMinimumHeight(runs_->horizontalHeader()->sizeHint().height() +
                            4 * runs_->verticalHeader()->defaultSectionSize());
    runs_layout->addWidget(runs_);
    drop_ = new QPushButton(tr("D&rop Run"));
    drop_->setObjectName(QStringLiteral("proving_drop_run"));
    auto *drop_row = new QHBoxLayout;
    drop_row->addWidget(drop_);
    drop_row->addStretch();
    runs_layout->addLayout(drop_row);
    column->addWidget(runs_box_, 1);
    // Table rows match Proving's run indices, since refresh_runs fills row i from runs()[i]; with
    // no current row (−1) nothing is removed.
    connect(drop_, &QPushButton::clicked, this, [this] {
        const int row = runs_->currentRow();
        if (row >= 0)
            proving_->remove_run(row);
    });
    // Only the check box in column 0 is user-editable; refresh_runs blocks this table's signals
    // while rebuilding, so filling the rows never calls set_included.
    connect(runs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 0)
            proving_->set_included(item->row(), item->checkState() == Qt::Checked);
    });
    return box;
}

QWidget *ProvingDialog::build_limits()
{
    auto *box = new QGroupBox(tr("Limits"));
    auto *form = new QFormLayout(box);
    required_ = new QSpinBox;
    required_->setObjectName(QStringLiteral("proving_required_runs"));
    // The spin boxes start from Proving's limits and their ranges bound what can be set: 1 to 10
    // runs, 0.001 to 5 % repeatability, 0.01 to 50 % change.
    required_->setRange(1, 10);
    required_->setValue(proving_->limits.required_runs);
    tolerance_ = new QDoubleSpinBox;
    tolerance_->setObjectName(QStringLiteral("proving_tolerance"));
    tolerance_->setDecimals(3);
    tolerance_->setRange(0.001, 5);
    tolerance_->setSingleStep(0.01);
    tolerance_->setSuffix(PERCENT);
    tolerance_->setValue(proving_->limits.tolerance_percent);
    limit_ = new QDoubleSpinBox;
    limit_->setObjectName(QStringLiteral("proving_limit"));
    limit_->setDecimals(2);
    limit_->setRange(0.01, 50);
    limit_->setSingleStep(0.1);
    limit_->setSuffix(PERCENT);
    limit_->setValue(proving_->limits.limit_percent);
    // Never narrower than their numbers with the "%".
    for (QAbstractSpinBox *spin :
         {static_cast<QAbstractSpinBox *>(required_), static_cast<QAbstractSpinBox *>(tolerance_),
          static_cast<QAbstractSpinBox *>(limit_)})
        spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fluid_ = new QLineEdit;
    fluid_->setObjectName(QStringLiteral("proving_fluid"));
    form->addRow(tr("Runs re&quired"), required_);
    form->addRow(tr("Repeatability &tolerance"), tolerance_);
    form->addRow(tr("Change needing &confirmation"), limit_);
    form->addRow(tr("&Fluid (for the report)"), fluid_);
    // Any change copies all three values into the limits and re-evaluates through refresh_runs;
    // the fluid name is only stored for the report.
    auto update_limits = [this] {
        proving_->limits.required_runs = required_->value();
        proving_->limits.tolerance_percent = tolerance_->value();
        proving_->limits.limit_percent = limit_->value();
        refresh_runs();
    };
    connect(required_, QOverload<int>::of(&QSpinBox::valueChanged), this, update_limits);
    connect(tolerance_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, update_limits);
    connect(limit_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, update_limits);
    connect(fluid_, &QLineEdit::textChanged, this,
            [this](const QString &text) { proving_->fluid = text; });
    return box;
}

QWidget *ProvingDialog::build_result()
{
    auto *box = new QGroupBox(tr("New factor"));
    auto *form = new QFormLayout(box);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    spread_ = plain_label();
    spread_->setObjectName(QStringLiteral("proving_spread"));
    spread_->setWordWrap(true);
    form->addRow(tr("Repeatability"), spread_);
    new_factor_ = new QLineEdit;
    new_factor_->setObjectName(QStringLiteral("proving_new_factor"));
    // Read-only, so the full-precision factor can be selected and copied but not edited.
    new_factor_->setReadOnly(true);
    form->addRow(tr("Present × mean ratio"), new_factor_);
    written_ = plain_label();
    written_->setObjectName(QStringLiteral("proving_written"));
    written_->setWordWrap(true);
    form->addRow(tr("To write"), written_);
    write_ = new QPushButton(tr("&Write Factor"));
    write_->setObjectName(QStringLiteral("proving_write"));
    write_state_ = plain_label();
    write_state_->setObjectName(QStringLiteral("proving_write_result"));
    write_state_->setWordWrap(true);
    form->addRow(write_, write_state_);
    connect(write_, &QPushButton::clicked, this, &ProvingDialog::write_factor);
    return box;
}

void ProvingDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Sized on the first show only; later shows keep whatever size the user gave the dialog.
    if (sized_)
        return;
    sized_ = true;
    // As large as its contents want, within the screen: the page scrolls
    // when the screen is smaller.
    QWidget *page = scroll_->widget();
    page->adjustSize();
    // chrome is what the dialog needs beyond the scroll area. The width is at least ROOMY_WIDTH;
    // e.g. a page hint of 900 by 700 with chrome of 20 by 80 asks for max(960, 944) = 960 by 788,
    // and screen_fit then bounds that to the screen.
    const QSize chrome = sizeHint() - scroll_->sizeHint();
    const QSize wanted(qMax(ROOMY_WIDTH, page->sizeHint().width() + chrome.width() + 24),
                       page->sizeHint().height() + chrome.height() + 8);
    screen_fit::fit(this, wanted);
}

void ProvingDialog::show_present()
{
    // Reading again is refused while a read is pending or a write awaits its outcome, so the
    // present factor cannot change under a write.
    read_again_->setEnabled(!proving_->present_reading() &&
                            proving_->write_state() != Proving::WriteState::Waiting);
    if (proving_->present_reading()) {
        present_->setText(tr("Present factor (item 179): reading…"));
    } else if (proving_->present_known()) {
        present_->setText(
            tr("Present factor (item 179): %1 (the processor holds %2)")
                .arg(factor_text(proving_->present_factor()), proving_->present_text()));
    } else if (proving_->write_state() == Proving::WriteState::Lost) {
        present_->setText(tr("Present factor (item 179): not known — the last write's read-back "
                             "did not come; read it again before anything is written"));
    } else {
        present_->setText(tr("Present factor (item 179): not read — no factor can be written"));
    }
    // The stage table and the check-runs title use the present factor's text, so they are
    // refreshed with it.
    refresh_stages();
}

void ProvingDialog::mark(QLabel *label, const QString &text, bool bad)
{
    label->setText(text);
    // A good text clears the style sheet, so an earlier red warning does not carry over to it.
    label->setStyleSheet(bad ? QStringLiteral("color: #b00000; font-weight: bold;") : QString());
}

bool ProvingDialog::ask(const QString &question, const QString &yes)
{
    // When the confirm hook is set it answers instead of the message box.
    if (confirm)
        return confirm(question);
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("proving_question"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *go = box.addButton(yes, QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is the default, so Enter alone never confirms; closing the box also returns false,
    // since only a click on `go` counts as yes.
    box.setDefaultButton(cancel);
    box.exec();
    return box.clickedButton() == go;
}

void ProvingDialog::reject()
{
    // Counts the open runs and those closed into stages, since all of them are lost when the
    // dialog closes.
    int runs = proving_->runs().size();
    for (const Proving::Stage &stage : proving_->stages())
        runs += stage.runs.size();
    const bool running = proving_->sampler()->running();
    if (runs > 0 || running) {
        const QString question =
            (running ? tr("A run is under way. ") : QString()) +
            tr("Close the proving? Its %n run(s) and the result are gone once the dialog "
               "closes; print or export the report first to keep them.",
               nullptr, runs);
        if (!ask(question, tr("Close Proving")))
            return;
    }
    // The sampler is stopped before the dialog closes, whether or not anything was asked.
    proving_->stop_run();
    QDialog::reject();
}

void ProvingDialog::refresh_run()
{
    const RunStats &s = proving_->sampler()->stats();
    const RunningStats *series[3] = {&s.density, &s.temperature_f, &s.pressure_psi};
    for (int r = 0; r < 3; ++r) {
        const RunningStats &x = *series[r];
        run_stats_[r][0]->setText(QString::number(x.count()));
        // Mean and deviation carry one decimal more than min and max: density shows 6 against 5,
        // temperature and pressure 3 against 2.
        run_stats_[r][1]->setText(num(x.mean(), DECIMALS[r] + 1));
        run_stats_[r][2]->setText(num(x.stddev(), DECIMALS[r] + 1));
        run_stats_[r][3]->setText(num(x.min(), DECIMALS[r]));
        run_stats_[r][4]->setText(num(x.max(), DECIMALS[r]));
    }
    trend_->set(s.trend);
    const bool running = proving_->sampler()->running();
    start_->setEnabled(!running);
    stop_->setEnabled(running);
    QString state =
        running ? tr("Running: %1 rounds").arg(s.rounds) : tr("%1 rounds").arg(s.rounds);
    bool bad = false;
    // A lost line or lost replies turn the state red, but the run can still be accepted or refused
    // by Proving.
    if (s.line_lost) {
        state += tr("; the line was lost: this run cannot be used");
        bad = true;
    }
    if (s.gaps > 0) {
        state += tr("; %n reply(s) lost (gaps in the run)", nullptr, s.gaps);
        bad = true;
    }
    mark(run_state_, state, bad);
}

void ProvingDialog::refresh_stages()
{
    const QVector<Proving::Stage> &stages = proving_->stages();
    stages_box_->setVisible(!stages.isEmpty());
    stages_->setRowCount(stages.size());
    for (int i = 0; i < stages.size(); ++i) {
        const Proving::Stage &st = stages[i];
        // The first stage is the proving itself and each later one a check, numbered from 1.
        auto *name = new QTableWidgetItem(i == 0 ? tr("Proving") : tr("Check %1").arg(i));
        stages_->setItem(i, 0, name);
        // A stage with no written text shows "(none)" and "changed elsewhere" instead of a write
        // state; a factor not above 0 leaves its cell blank.
        set_cells(stages_, i, 1,
                  {st.factor_text, QString::number(st.runs.size()),
                   st.evaluation.new_factor > 0 ? QString::number(st.evaluation.new_factor, 'g', 9)
                                                : QString(),
                   st.written.isEmpty() ? tr("(none)") : st.written,
                   st.written.isEmpty() ? tr("changed elsewhere") : Proving::state_text(st.state),
                   st.held_after});
    }
    hold_width(stages_);
    // The height fits the header, every row and the frame exactly, so the table never scrolls;
    // e.g. 2 stages of 30-pixel rows, a 25-pixel header and a 1-pixel frame give 25 + 60 + 2 = 87.
    stages_->setFixedHeight(stages_->horizontalHeader()->sizeHint().height() +
                            stages.size() * stages_->verticalHeader()->defaultSectionSize() +
                            2 * stages_->frameWidth());
    if (proving_->checking()) {
        const Proving::Stage &last = stages.last();
        // The title names the present factor when it is known, else what the last closed stage
        // left held.
        runs_box_->setTitle(
            tr("Check runs against %1")
                .arg(proving_->present_known() ? proving_->present_text() : last.held_after));
        stage_->setText(tr("The proving's runs are closed into the report: runs made now are "
                           "check runs against the factor now held, and their run factor "
                           "should be near 1."));
        stage_->show();
    } else {
        runs_box_->setTitle(tr("Runs"));
        stage_->hide();
    }
}

void ProvingDialog::refresh_runs()
{
    const QSignalBlocker block(runs_);
    const QVector<Run> &runs = proving_->runs();
    const Evaluation e = proving_->evaluation();
    runs_->setRowCount(runs.size());
    // e.agrees holds entries for included runs only, so a dropped run does not advance k; e.g.
    // with run 1 dropped, runs 2 and 3 use agrees[0] and agrees[1].
    int k = 0; // index among the included runs
    for (int i = 0; i < runs.size(); ++i) {
        const Run &r = runs[i];
        auto *use = new QTableWidgetItem(QString::number(i + 1));
        use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        use->setCheckState(r.included ? Qt::Checked : Qt::Unchecked);
        use->setToolTip(tr("Ticked: the run counts; untick to leave it out"));
        runs_->setItem(i, 0, use);
        const bool agrees = k < e.agrees.size() && e.agrees[k];
        set_cells(runs_, i, 1,
                  {num(r.stats.density.mean(), 6), num(r.stats.density.stddev(), 6),
                   r.stats.gaps ? tr("%1 (%2 gaps)").arg(r.stats.density.count()).arg(r.stats.gaps)
                                : QString::number(r.stats.density.count()),
                   num(r.pycnometer, 6), num(r.factor(), 6),
                   signed_percent(r.deviation_percent(), 4),
                   !r.included ? tr("dropped") : (agrees ? tr("yes") : tr("no"))});
        // An included run outside the repeatability shows its "no" in dark red.
        if (r.included && !agrees)
            runs_->item(i, 7)->setForeground(QColor(0xb0, 0, 0));
        if (r.included)
            ++k;
    }
    hold_width(runs_);
    drop_->setEnabled(!runs.isEmpty());
    refresh_stages();

    mark(spread_,
         tr("%1 between the highest and the lowest run factor (tolerance %2)")
             .arg(num(e.spread_percent, 4) + PERCENT,
                  QString::number(proving_->limits.tolerance_percent) + PERCENT),
         !e.repeatable);
    // A factor not above 0 means there is none, and both fields are cleared; otherwise the
    // read-only field shows 12 significant digits and the label shows the text to be written.
    if (e.new_factor > 0) {
        new_factor_->setText(QString::number(e.new_factor, 'g', 12));
        QString text = tr("%1 (the field's 4 decimals); change %2")
                           .arg(e.written, signed_percent(e.change_percent, 3));
        if (e.beyond_limit)
            text += tr(" — beyond the limit: needs confirmation");
        if (e.below_resolution)
            text += tr(" — below what the field shows: needs confirmation");
        written_->setText(text);
    } else {
        new_factor_->clear();
        written_->clear();
    }
    // The last write's outcome until the runs change; then what stands in
    // the way of the next write, if anything.
    const Proving::WriteState state = proving_->write_state();
    // The counts of stages and runs stand for "the runs have not changed". write_ended stores
    // them, so a finished write's outcome stays shown until a run is accepted or dropped or a
    // stage closes; e.g. (1, 0) becomes (1, 1).
    const QPair<int, int> now(proving_->stages().size(), runs.size());
    if (state == Proving::WriteState::Waiting) {
        // Told by write_factor(); stays until the write ends.
    } else if (state != Proving::WriteState::None && now == outcome_at_) {
        write_ended();
    } else if (!e.refusal.isEmpty()) {
        mark(write_state_, tr("Nothing to write: %1").arg(e.refusal), true);
    } else {
        mark(write_state_, QString(), false);
    }
    // Writing needs no refusal and no write still waiting.
    write_->setEnabled(e.refusal.isEmpty() && state != Proving::WriteState::Waiting);
}

void ProvingDialog::accept_run()
{
    // Every field goes to Proving as typed text, with the mode deciding which ones count; Proving
    // returns why it refuses, or an empty text when the run is taken.
    PycnometerInput in;
    in.from_masses = by_masses_->isChecked();
    in.density = density_->text();
    in.unit = density_unit_->currentText();
    in.filled_g = filled_->text();
    in.empty_g = empty_->text();
    in.volume_cm3 = volume_->text();
    in.gamma_t_per_c = gamma_t_->text();
    in.gamma_p_per_bar = gamma_p_->text();
    in.base_temp_c = base_t_->text();
    in.base_pressure_bar = base_p_->text();
    const QString why = proving_->accept_run(in);
    if (!why.isEmpty()) {
        mark(accept_state_, tr("Not accepted: %1").arg(why), true);
        return;
    }
    // The number shown is the run count after acceptance, which is the new run's number; only the
    // density is cleared, and the mass fields stay for the next run.
    mark(accept_state_,
         (proving_->checking() ? tr("Check run %1 accepted") : tr("Run %1 accepted"))
             .arg(proving_->runs().size()),
         false);
    density_->clear();
}

void ProvingDialog::write_factor()
{
    const Evaluation e = proving_->evaluation();
    const QStringList questions = proving_->write_questions(e);
    bool confirmed = false;
    // Questions are asked only when Proving would not refuse; confirmed stays false when nothing
    // needed asking and is passed on as such.
    if (e.refusal.isEmpty() && !questions.isEmpty()) {
        confirmed = ask(questions.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                            tr("Write %1 to the processor?").arg(e.written),
                        tr("Write %1").arg(e.written));
        if (!confirmed) {
            mark(write_state_, tr("Not written: the change was not confirmed"), true);
            return;
        }
    }
    const QString why = proving_->write(confirmed);
    if (!why.isEmpty()) {
        mark(write_state_, tr("Not written: %1").arg(why), true);
        return;
    }
    mark(write_state_, tr("Writing %1 …").arg(proving_->written()), false);
    // Both buttons stay off until write_ended reports the outcome.
    write_->setEnabled(false);
    read_again_->setEnabled(false);
}

void ProvingDialog::write_ended()
{
    const Proving::WriteState state = proving_->write_state();
    QString text;
    switch (state) {
    case Proving::WriteState::Confirmed:
        text = tr("%1 written: confirmed, the processor holds it; it is the present factor now")
                   .arg(proving_->written());
        break;
    case Proving::WriteState::NotTaken:
        text = tr("%1 written: not taken, the processor holds %2")
                   .arg(proving_->written(), proving_->read_back());
        break;
    case Proving::WriteState::Lost:
        text = tr("%1: lost, no read-back came; the processor may or may not hold it")
                   .arg(proving_->written());
        break;
    case Proving::WriteState::NotSent:
        text = tr("%1: not sent").arg(proving_->written());
        break;
    // None and Waiting carry no outcome and leave the widgets as they are.
    default:
        return;
    }
    // Records the moment of the outcome for refresh_runs, which keeps showing it while these
    // counts stay unchanged.
    outcome_at_ = {proving_->stages().size(), proving_->runs().size()};
    mark(write_state_, text, state != Proving::WriteState::Confirmed);
    // The next write is allowed again as soon as the evaluation has no refusal.
    write_->setEnabled(proving_->evaluation().refusal.isEmpty());
    show_present();
}

std::unique_ptr<QTextDocument> ProvingDialog::report() const
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString title = tr("Density Meter Factor Proving Report");
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>%1</h2>").arg(title);
    // The date uses the C locale and a fixed pattern, so it reads the same whatever the user's
    // locale.
    html += QStringLiteral("<p>%1<br>%2</p>")
                .arg(sheet_cell(tr("Date %1").arg(
                         QLocale::c().toString(now, QStringLiteral("MM/dd/yyyy HH:mm")))),
                     sheet_cell(program_version_text()));
    QVector<QPair<QString, QString>> ident = proving_->identification();
    ident.append({tr("Fluid"), proving_->fluid});
    // The history's head when the report is made: kept with the report, it
    // shows later whether the history was cut or written anew.
    if (const auto *recorder = history::ChangeRecorder::of(proving_->session())) {
        const QString serial = recorder->serial();
        // The history head is looked up only with a known serial, and the row's text tells apart a
        // valid head, an unread serial and an empty history.
        const history::Head head =
            serial.isEmpty() ? history::Head() : recorder->store().head(serial);
        ident.append({tr("Change history head"),
                      head.valid()       ? head.text()
                      : serial.isEmpty() ? tr("(the processor's serial number was not read)")
                                         : tr("(no history yet)")});
    }
    html += QStringLiteral("<h3>%1</h3>").arg(tr("Processor"));
    html += sheet_pairs_table(ident);

    auto runs_table = [](const QVector<Run> &runs) {
        // Ten columns: %1 to %9 go in one arg() call, and the tenth heading is added separately
        // with its own %1.
        QString t =
            QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"1\">"
                           "<tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th><th>%5</th><th>%6</th>"
                           "<th>%7</th><th>%8</th><th>%9</th>")
                .arg(tr("Run"), tr("Used"), tr("Samples (gaps)"), tr("Density mean g/cm³"),
                     tr("Std dev"), tr("Min – max"), tr("Temp °F / pressure psi"),
                     tr("Pycnometer g/cm³"), tr("Run factor")) +
            QStringLiteral("<th>%1</th></tr>").arg(tr("Deviation"));
        QString sources;
        for (int i = 0; i < runs.size(); ++i) {
            const Run &r = runs[i];
            // The .arg(i + 1) replaces %1 first, so the eight strings in the following call fill
            // %2 to %9, and the deviation cell is appended with its own %1.
            t += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                                "<td>%6</td><td>%7</td><td>%8</td><td>%9</td>")
                     .arg(i + 1)
                     .arg(r.included ? tr("yes") : tr("dropped"),
                          sheet_cell(QStringLiteral("%1 (%2)")
                                         .arg(r.stats.density.count())
                                         .arg(r.stats.gaps)),
                          num(r.stats.density.mean(), 6), num(r.stats.density.stddev(), 6),
                          num(r.stats.density.min(), 5) + QStringLiteral(" – ") +
                              num(r.stats.density.max(), 5),
                          num(r.stats.temperature_f.mean(), 2) + QStringLiteral(" / ") +
                              num(r.stats.pressure_psi.mean(), 2),
                          num(r.pycnometer, 6), num(r.factor(), 6)) +
                 QStringLiteral("<td>%1</td></tr>")
                     .arg(sheet_cell(signed_percent(r.deviation_percent(), 4)));
            // Each run's pycnometer source goes in a paragraph after the table rather than in a
            // column.
            sources += QStringLiteral("<p>%1</p>")
                           .arg(sheet_cell(tr("Run %1: %2").arg(i + 1).arg(r.pycnometer_source)));
        }
        return t + QStringLiteral("</table>") + sources;
    };
    auto result_table = [](const Proving::Stage &st, bool proving) {
        const Evaluation &e = st.evaluation;
        // The first row is "Old factor" for the proving and "Factor during the runs" for a check
        // stage; held_after and refusal rows appear only when not empty.
        QVector<QPair<QString, QString>> rows{
            {proving ? tr("Old factor") : tr("Factor during the runs"), st.factor_text},
            {tr("Repeatability"), tr("%1 (tolerance %2)")
                                      .arg(num(e.spread_percent, 4) + PERCENT,
                                           QString::number(st.limits.tolerance_percent) + PERCENT)},
            {tr("Runs required"), QString::number(st.limits.required_runs)},
            {tr("New factor"),
             e.new_factor > 0 ? QString::number(e.new_factor, 'g', 12) : QString()},
            {tr("Written"), st.written.isEmpty() ? tr("(nothing)") : st.written},
            {tr("Write"), st.written.isEmpty() ? QString() : Proving::state_text(st.state)}};
        if (!st.held_after.isEmpty())
            rows.append({tr("Factor held afterwards"), st.held_after});
        if (!e.refusal.isEmpty())
            rows.append({tr("No factor"), e.refusal});
        return sheet_pairs_table(rows);
    };

    const QVector<Proving::Stage> &stages = proving_->stages();
    for (int i = 0; i < stages.size(); ++i) {
        const Proving::Stage &st = stages[i];
        html +=
            QStringLiteral("<h3>%1</h3>")
                .arg(i == 0 ? tr("Proving")
                            : sheet_cell(
                                  tr("Check runs against %1, written anew").arg(st.factor_text)));
        html += runs_table(st.runs);
        html += result_table(st, i == 0);
    }
    // The runs not (yet) written from: the proving itself, or check runs
    // against the factor the proving put in place.
    if (!proving_->runs().isEmpty() || stages.isEmpty()) {
        Proving::Stage open;
        open.factor = proving_->present_factor();
        open.factor_text = proving_->present_text();
        open.runs = proving_->runs();
        open.limits = proving_->limits;
        open.evaluation = proving_->evaluation();
        // A finished write is attached only when the last closed stage does not already show the
        // same written text, so one write is not reported twice.
        if (proving_->write_state() != Proving::WriteState::None &&
            proving_->write_state() != Proving::WriteState::Waiting &&
            (stages.isEmpty() || stages.last().written != proving_->written())) {
            open.written = proving_->written();
            open.state = proving_->write_state();
            open.read_back = proving_->read_back();
        }
        if (stages.isEmpty()) {
            html += QStringLiteral("<h3>%1</h3>").arg(tr("Proving"));
        } else {
            // Averages the deviations of the included check runs only; e.g. +0.02 and −0.04 give
            // −0.0100 %.
            double sum = 0;
            int n = 0;
            for (const Run &r : open.runs)
                if (r.included) {
                    sum += r.deviation_percent();
                    ++n;
                }
            html += QStringLiteral("<h3>%1</h3>")
                        .arg(sheet_cell(tr("Check runs against %1").arg(open.factor_text)));
            if (n > 0)
                html += QStringLiteral("<p>%1</p>")
                            .arg(sheet_cell(tr("Mean deviation of the check runs from the "
                                               "pycnometer: %1")
                                                .arg(signed_percent(sum / n, 4))));
        }
        html += runs_table(open.runs);
        html += result_table(open, stages.isEmpty());
    }
    // Two signature lines, for the technician and a witness, close every report.
    html += QStringLiteral("<p style=\"margin-top:36px;\">%1 ______________________________"
                           "&nbsp;&nbsp;&nbsp;&nbsp;%2 ______________________________</p>")
                .arg(tr("Technician"), tr("Witness"));
    html += QStringLiteral("</body></html>");
    auto doc = sheet_document(html);
    doc->setMetaInformation(QTextDocument::DocumentTitle, title);
    return doc;
}

void ProvingDialog::print_report()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(tr("Density Meter Factor Proving Report"));
    // The report is built only after the print dialog is accepted, so it holds the state at that
    // moment.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto doc = report();
    print_sheet(doc.get(), &printer);
}

void ProvingDialog::export_pdf()
{
    // The pdf_file_dialog hook, when set, supplies the path instead of the save dialog; an empty
    // path means the export was cancelled.
    QString path = pdf_file_dialog ? pdf_file_dialog()
                                   : file_dialogs::save_name(this, file_dialogs::Kind::Sheet,
                                                             tr("Export Proving Report"),
                                                             tr("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    // ".pdf" is added when missing, so "report" becomes "report.pdf", while "REPORT.PDF" is kept
    // as is.
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    auto doc = report();
    QString error;
    if (!write_sheet_pdf(doc.get(), path, &error)) {
        // The warning is opened without blocking and deletes itself when closed.
        auto *box =
            new QMessageBox(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

ProvingCommand::ProvingCommand(MainWindow *window) : QObject(window), window_(window)
{
    connect(window->ui()->prove_button, &QPushButton::clicked, this, [this] {
        // Each click makes a new dialog; WA_DeleteOnClose deletes it, and with it its Proving,
        // when it closes.
        auto *dialog = new ProvingDialog(window_->session(), window_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}
