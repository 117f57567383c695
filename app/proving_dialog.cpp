#include "proving_dialog.h"

#include "configuration_sheet.h"
#include "mainwindow.h"
#include "proving.h"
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
    explicit TrendStrip(QWidget *parent) : QWidget(parent)
    {
        setMinimumSize(220, 56);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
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
        if (points_.size() < 2)
            return;
        const auto [lo, hi] = std::minmax_element(points_.begin(), points_.end());
        // A steady reading is a line through the middle.
        const double span = *hi - *lo > 0 ? *hi - *lo : 2;
        const double low = *hi - *lo > 0 ? *lo : *lo - 1;
        const QRectF area = QRectF(rect()).adjusted(4, 4, -4, -4);
        QPainterPath path;
        for (int i = 0; i < points_.size(); ++i) {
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

QString num(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QStringLiteral("–");
}

QLabel *plain_label(const QString &text = QString())
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit *number_edit(const char *name, const QString &text = QString())
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(QLatin1String(name));
    edit->setMaximumWidth(110);
    return edit;
}

const char *const QUANTITIES[3] = {QT_TRANSLATE_NOOP("ProvingDialog", "Density (g/cm³)"),
                                   QT_TRANSLATE_NOOP("ProvingDialog", "Fluid temp (°F)"),
                                   QT_TRANSLATE_NOOP("ProvingDialog", "Pressure (psi)")};
const int DECIMALS[3] = {5, 2, 2};

} // namespace

ProvingDialog::ProvingDialog(ProcessorSession *session, QWidget *parent)
    : QDialog(parent), proving_(std::make_unique<Proving>(session))
{
    setObjectName(QStringLiteral("proving_dialog"));
    setWindowTitle(tr("Prove Density Meter Factor"));
    build();
    refresh_ = new QTimer(this);
    refresh_->setSingleShot(true);
    refresh_->setInterval(200);
    connect(refresh_, &QTimer::timeout, this, &ProvingDialog::refresh_run);
    connect(proving_->sampler(), &RunSampler::updated, this, [this] {
        if (!refresh_->isActive())
            refresh_->start();
    });
    connect(proving_.get(), &Proving::runsChanged, this, &ProvingDialog::refresh_runs);
    connect(proving_.get(), &Proving::presentRead, this, [this](bool ok) {
        if (ok)
            show_present();
        else
            present_->setText(tr("Present factor (item 179): not read — no factor can be written"));
    });
    connect(proving_.get(), &Proving::writeEnded, this, &ProvingDialog::write_ended);
    present_->setText(tr("Present factor (item 179): reading…"));
    proving_->read_present();
    refresh_run();
    refresh_runs();
}

ProvingDialog::~ProvingDialog() = default;

void ProvingDialog::build()
{
    auto *top = new QVBoxLayout(this);
    present_ = plain_label();
    present_->setObjectName(QStringLiteral("proving_present_factor"));
    QFont bold = present_->font();
    bold.setBold(true);
    present_->setFont(bold);
    top->addWidget(present_);

    auto *columns = new QHBoxLayout;
    top->addLayout(columns);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // The run.
    auto *run_box = new QGroupBox(tr("Run"));
    auto *run_layout = new QVBoxLayout(run_box);
    auto *buttons = new QHBoxLayout;
    start_ = new QPushButton(tr("Start run"));
    start_->setObjectName(QStringLiteral("proving_start_run"));
    stop_ = new QPushButton(tr("Stop run"));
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
    left->addWidget(run_box);
    connect(start_, &QPushButton::clicked, this, [this] {
        proving_->start_run();
        refresh_run();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        proving_->stop_run();
        refresh_run();
    });

    // The pycnometer's result for the run.
    auto *pyc_box = new QGroupBox(tr("Pycnometer"));
    auto *pyc_layout = new QVBoxLayout(pyc_box);
    auto *modes = new QHBoxLayout;
    by_density_ = new QRadioButton(tr("Density"));
    by_density_->setObjectName(QStringLiteral("proving_by_density"));
    by_masses_ = new QRadioButton(tr("Masses and volume"));
    by_masses_->setObjectName(QStringLiteral("proving_by_masses"));
    by_density_->setChecked(true);
    modes->addWidget(by_density_);
    modes->addWidget(by_masses_);
    modes->addStretch();
    pyc_layout->addLayout(modes);
    pycnometer_pages_ = new QStackedWidget;
    auto *density_page = new QWidget;
    auto *density_column = new QVBoxLayout(density_page);
    density_column->setContentsMargins(0, 0, 0, 0);
    auto *density_row = new QHBoxLayout;
    density_column->addLayout(density_row);
    density_column->addStretch();
    density_ = number_edit("proving_pycnometer_density");
    density_unit_ = new QComboBox;
    density_unit_->setObjectName(QStringLiteral("proving_density_unit"));
    density_unit_->addItems(pycnometer_density_units());
    density_row->addWidget(plain_label(tr("Density at the run's conditions:")));
    density_row->addWidget(density_);
    density_row->addWidget(density_unit_);
    density_row->addStretch();
    pycnometer_pages_->addWidget(density_page);
    auto *mass_page = new QWidget;
    auto *form = new QFormLayout(mass_page);
    form->setContentsMargins(0, 0, 0, 0);
    filled_ = number_edit("proving_filled_mass");
    empty_ = number_edit("proving_empty_mass");
    volume_ = number_edit("proving_volume");
    gamma_t_ = number_edit("proving_gamma_t", QStringLiteral("0"));
    gamma_p_ = number_edit("proving_gamma_p", QStringLiteral("0"));
    base_t_ = number_edit("proving_base_temperature", QStringLiteral("15"));
    base_p_ = number_edit("proving_base_pressure", QStringLiteral("0"));
    form->addRow(tr("Filled mass m1 (g)"), filled_);
    form->addRow(tr("Empty mass m0 (g)"), empty_);
    form->addRow(tr("Volume V0 (cm³)"), volume_);
    form->addRow(tr("Thermal coefficient γT (1/°C, cubical)"), gamma_t_);
    form->addRow(tr("Pressure coefficient γP (1/bar)"), gamma_p_);
    form->addRow(tr("Base temperature t0 (°C)"), base_t_);
    form->addRow(tr("Base pressure p0 (bar gauge)"), base_p_);
    auto *formula = plain_label(tr("ρ = (m1 − m0) / V,  V = V0 · (1 + γT·(t − t0)) · (1 + γP·(p − "
                                   "p0)); t and p are the run's means in °C and bar."));
    formula->setWordWrap(true);
    form->addRow(formula);
    pycnometer_pages_->addWidget(mass_page);
    pyc_layout->addWidget(pycnometer_pages_);
    connect(by_masses_, &QRadioButton::toggled, this,
            [this](bool on) { pycnometer_pages_->setCurrentIndex(on ? 1 : 0); });
    auto *accept_row = new QHBoxLayout;
    accept_ = new QPushButton(tr("Accept run"));
    accept_->setObjectName(QStringLiteral("proving_accept_run"));
    accept_row->addWidget(accept_);
    accept_state_ = plain_label();
    accept_state_->setObjectName(QStringLiteral("proving_accept_state"));
    accept_state_->setWordWrap(true);
    accept_row->addWidget(accept_state_, 1);
    pyc_layout->addLayout(accept_row);
    left->addWidget(pyc_box);
    left->addStretch();
    connect(accept_, &QPushButton::clicked, this, &ProvingDialog::accept_run);

    // The runs and the factor.
    auto *runs_box = new QGroupBox(tr("Runs"));
    auto *runs_layout = new QVBoxLayout(runs_box);
    runs_ = new QTableWidget(0, 7);
    runs_->setObjectName(QStringLiteral("proving_runs"));
    runs_->setHorizontalHeaderLabels({tr("Run"), tr("Density"), tr("Std dev"), tr("n"),
                                      tr("Pycnometer"), tr("Factor"), tr("Agrees")});
    // Every column in view: a run's verdict must not hide behind a scroll bar.
    runs_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    runs_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    runs_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::ResizeToContents);
    runs_->verticalHeader()->hide();
    runs_->setSelectionBehavior(QAbstractItemView::SelectRows);
    runs_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    runs_->setMinimumHeight(120);
    runs_layout->addWidget(runs_);
    drop_ = new QPushButton(tr("Drop run"));
    drop_->setObjectName(QStringLiteral("proving_drop_run"));
    auto *drop_row = new QHBoxLayout;
    drop_row->addWidget(drop_);
    drop_row->addStretch();
    runs_layout->addLayout(drop_row);
    right->addWidget(runs_box);
    connect(drop_, &QPushButton::clicked, this, [this] {
        const int row = runs_->currentRow();
        if (row >= 0)
            proving_->remove_run(row);
    });
    connect(runs_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (item->column() == 0)
            proving_->set_included(item->row(), item->checkState() == Qt::Checked);
    });

    auto *result_box = new QGroupBox(tr("New factor"));
    auto *result = new QFormLayout(result_box);
    required_ = new QSpinBox;
    required_->setObjectName(QStringLiteral("proving_required_runs"));
    required_->setRange(1, 10);
    required_->setValue(proving_->limits.required_runs);
    tolerance_ = new QDoubleSpinBox;
    tolerance_->setObjectName(QStringLiteral("proving_tolerance"));
    tolerance_->setDecimals(3);
    tolerance_->setRange(0.001, 5);
    tolerance_->setSingleStep(0.01);
    tolerance_->setSuffix(QStringLiteral(" %"));
    tolerance_->setValue(proving_->limits.tolerance_percent);
    limit_ = new QDoubleSpinBox;
    limit_->setObjectName(QStringLiteral("proving_limit"));
    limit_->setDecimals(2);
    limit_->setRange(0.01, 50);
    limit_->setSingleStep(0.1);
    limit_->setSuffix(QStringLiteral(" %"));
    limit_->setValue(proving_->limits.limit_percent);
    fluid_ = new QLineEdit;
    fluid_->setObjectName(QStringLiteral("proving_fluid"));
    result->addRow(tr("Runs required"), required_);
    result->addRow(tr("Repeatability tolerance (highest vs lowest)"), tolerance_);
    result->addRow(tr("Change needing confirmation"), limit_);
    result->addRow(tr("Fluid (for the report)"), fluid_);
    spread_ = plain_label();
    spread_->setObjectName(QStringLiteral("proving_spread"));
    spread_->setWordWrap(true);
    result->addRow(tr("Repeatability"), spread_);
    new_factor_ = new QLineEdit;
    new_factor_->setObjectName(QStringLiteral("proving_new_factor"));
    new_factor_->setReadOnly(true);
    result->addRow(tr("New factor = present × mean ratio"), new_factor_);
    written_ = plain_label();
    written_->setObjectName(QStringLiteral("proving_written"));
    written_->setWordWrap(true);
    result->addRow(tr("Written"), written_);
    right->addWidget(result_box);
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

    auto *write_row = new QHBoxLayout;
    write_ = new QPushButton(tr("Write factor"));
    write_->setObjectName(QStringLiteral("proving_write"));
    write_row->addWidget(write_);
    write_state_ = plain_label();
    write_state_->setObjectName(QStringLiteral("proving_write_result"));
    write_state_->setWordWrap(true);
    write_row->addWidget(write_state_, 1);
    right->addLayout(write_row);
    right->addStretch();
    connect(write_, &QPushButton::clicked, this, &ProvingDialog::write_factor);

    auto *bottom = new QHBoxLayout;
    auto *print = new QPushButton(tr("Print Report…"));
    print->setObjectName(QStringLiteral("proving_print"));
    auto *pdf = new QPushButton(tr("Export PDF…"));
    pdf->setObjectName(QStringLiteral("proving_pdf"));
    auto *close = new QPushButton(tr("Close"));
    bottom->addWidget(print);
    bottom->addWidget(pdf);
    bottom->addStretch();
    bottom->addWidget(close);
    top->addLayout(bottom);
    connect(print, &QPushButton::clicked, this, &ProvingDialog::print_report);
    connect(pdf, &QPushButton::clicked, this, &ProvingDialog::export_pdf);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ProvingDialog::show_present()
{
    present_->setText(tr("Present factor (item 179): %1 (the processor holds %2)")
                          .arg(factor_text(proving_->present_factor()), proving_->present_text()));
}

void ProvingDialog::mark(QLabel *label, const QString &text, bool bad)
{
    label->setText(text);
    label->setStyleSheet(bad ? QStringLiteral("color: #b00000; font-weight: bold;") : QString());
}

void ProvingDialog::refresh_run()
{
    const RunStats &s = proving_->sampler()->stats();
    const RunningStats *series[3] = {&s.density, &s.temperature_f, &s.pressure_psi};
    for (int r = 0; r < 3; ++r) {
        const RunningStats &x = *series[r];
        run_stats_[r][0]->setText(QString::number(x.count()));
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

void ProvingDialog::refresh_runs()
{
    const QSignalBlocker block(runs_);
    const QVector<Run> &runs = proving_->runs();
    const Evaluation e = proving_->evaluation();
    runs_->setRowCount(runs.size());
    int k = 0; // index among the included runs
    for (int i = 0; i < runs.size(); ++i) {
        const Run &r = runs[i];
        auto *use = new QTableWidgetItem(QString::number(i + 1));
        use->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        use->setCheckState(r.included ? Qt::Checked : Qt::Unchecked);
        runs_->setItem(i, 0, use);
        const QStringList cells{
            num(r.stats.density.mean(), 6),
            num(r.stats.density.stddev(), 6),
            r.stats.gaps ? tr("%1 (%2 gaps)").arg(r.stats.density.count()).arg(r.stats.gaps)
                         : QString::number(r.stats.density.count()),
            num(r.pycnometer, 6),
            num(r.factor(), 6),
            !r.included ? tr("dropped")
                        : (k < e.agrees.size() && e.agrees[k] ? tr("yes") : tr("no"))};
        if (r.included)
            ++k;
        for (int c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 5 && cells[c] == tr("no"))
                item->setForeground(QColor(0xb0, 0, 0));
            runs_->setItem(i, c + 1, item);
        }
    }
    drop_->setEnabled(!runs.isEmpty());

    mark(spread_,
         tr("%1 % between the highest and the lowest run factor (tolerance %2 %)")
             .arg(num(e.spread_percent, 4))
             .arg(proving_->limits.tolerance_percent),
         !e.repeatable);
    if (e.new_factor > 0) {
        new_factor_->setText(QString::number(e.new_factor, 'g', 12));
        written_->setText(
            tr("%1 (the field's 4 decimals, from %2); change %3%4 %")
                .arg(e.written, QString::number(e.new_factor, 'g', 12),
                     e.change_percent >= 0 ? QStringLiteral("+") : QString(),
                     num(e.change_percent, 3)) +
            (e.beyond_limit ? tr(" — beyond the limit: needs confirmation") : QString()));
    } else {
        new_factor_->clear();
        written_->clear();
    }
    if (!e.refusal.isEmpty())
        mark(write_state_, tr("Nothing to write: %1").arg(e.refusal), true);
    else if (proving_->write_state() == Proving::WriteState::None)
        mark(write_state_, QString(), false);
    write_->setEnabled(e.refusal.isEmpty() &&
                       proving_->write_state() != Proving::WriteState::Waiting);
}

void ProvingDialog::accept_run()
{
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
    mark(accept_state_, tr("Run %1 accepted").arg(proving_->runs().size()), false);
    density_->clear();
}

void ProvingDialog::write_factor()
{
    const Evaluation e = proving_->evaluation();
    bool confirmed = false;
    if (e.refusal.isEmpty() && e.beyond_limit) {
        const QString question =
            tr("The factor changes from %1 to %2 (%3 %), more than the limit of %4 %. Write it?")
                .arg(proving_->present_text(), e.written, num(e.change_percent, 3))
                .arg(proving_->limits.limit_percent);
        confirmed = confirm
                        ? confirm(question)
                        : QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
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
    write_->setEnabled(false);
}

void ProvingDialog::write_ended()
{
    const Proving::WriteState state = proving_->write_state();
    QString text;
    switch (state) {
    case Proving::WriteState::Confirmed:
        text = tr("%1 written: confirmed, the processor holds it").arg(proving_->written());
        break;
    case Proving::WriteState::NotTaken:
        text = tr("%1 written: not taken, the processor holds %2")
                   .arg(proving_->written(), proving_->read_back());
        break;
    case Proving::WriteState::Lost:
        text = tr("%1: lost, no read-back came; the processor may or may not hold it")
                   .arg(proving_->written());
        break;
    default:
        text = tr("%1: not sent").arg(proving_->written());
        break;
    }
    mark(write_state_, text, state != Proving::WriteState::Confirmed);
    write_->setEnabled(true);
}

std::unique_ptr<QTextDocument> ProvingDialog::report() const
{
    const Evaluation e = proving_->evaluation();
    const QDateTime now = QDateTime::currentDateTime();
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>%1</h2>").arg(tr("Density Meter Factor Proving Report"));
    html += QStringLiteral("<p>%1<br>%2</p>")
                .arg(sheet_cell(tr("Date %1").arg(
                         QLocale::c().toString(now, QStringLiteral("MM/dd/yyyy HH:mm")))),
                     sheet_cell(program_version_text()));
    QVector<QPair<QString, QString>> ident = proving_->identification();
    ident.append({tr("Fluid"), proving_->fluid});
    html += QStringLiteral("<h3>%1</h3>").arg(tr("Processor"));
    html += sheet_pairs_table(ident);

    html += QStringLiteral("<h3>%1</h3>").arg(tr("Runs"));
    html += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"2\" border=\"1\">"
                           "<tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th><th>%5</th><th>%6</th>"
                           "<th>%7</th><th>%8</th><th>%9</th></tr>")
                .arg(tr("Run"), tr("Used"), tr("Samples (gaps)"), tr("Density mean g/cm³"),
                     tr("Std dev"), tr("Min – max"), tr("Temp °F / pressure psi"),
                     tr("Pycnometer g/cm³"), tr("Run factor"));
    QStringList sources;
    for (int i = 0; i < proving_->runs().size(); ++i) {
        const Run &r = proving_->runs()[i];
        html +=
            QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td>"
                           "<td>%6</td><td>%7</td><td>%8</td><td>%9</td></tr>")
                .arg(i + 1)
                .arg(r.included ? tr("yes") : tr("dropped"),
                     sheet_cell(
                         QStringLiteral("%1 (%2)").arg(r.stats.density.count()).arg(r.stats.gaps)),
                     num(r.stats.density.mean(), 6), num(r.stats.density.stddev(), 6),
                     num(r.stats.density.min(), 5) + QStringLiteral(" – ") +
                         num(r.stats.density.max(), 5),
                     num(r.stats.temperature_f.mean(), 2) + QStringLiteral(" / ") +
                         num(r.stats.pressure_psi.mean(), 2),
                     num(r.pycnometer, 6), num(r.factor(), 6));
        sources << tr("Run %1: %2").arg(i + 1).arg(r.pycnometer_source);
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<h3>%1</h3>").arg(tr("Pycnometer"));
    for (const QString &s : sources)
        html += QStringLiteral("<p>%1</p>").arg(sheet_cell(s));

    html += QStringLiteral("<h3>%1</h3>").arg(tr("Result"));
    html += sheet_pairs_table(
        {{tr("Repeatability"), tr("%1 % (tolerance %2 %)")
                                   .arg(num(e.spread_percent, 4))
                                   .arg(proving_->limits.tolerance_percent)},
         {tr("Runs required"), QString::number(proving_->limits.required_runs)},
         {tr("Old factor"), proving_->present_text()},
         {tr("New factor"), e.new_factor > 0 ? QString::number(e.new_factor, 'g', 12) : QString()},
         {tr("Written"), proving_->written()},
         {tr("Write"), Proving::state_text(proving_->write_state())}});
    if (!e.refusal.isEmpty())
        html += QStringLiteral("<p style=\"color:#b00000;\"><b>%1</b></p>")
                    .arg(sheet_cell(tr("No factor: %1").arg(e.refusal)));
    html += QStringLiteral("<p style=\"margin-top:36px;\">%1 ______________________________"
                           "&nbsp;&nbsp;&nbsp;&nbsp;%2 ______________________________</p>")
                .arg(tr("Technician"), tr("Witness"));
    html += QStringLiteral("</body></html>");
    return sheet_document(html);
}

void ProvingDialog::print_report()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    auto doc = report();
    print_sheet(doc.get(), &printer);
}

void ProvingDialog::export_pdf()
{
    QString path = pdf_file_dialog
                       ? pdf_file_dialog()
                       : QFileDialog::getSaveFileName(this, tr("Export Proving Report"), QString(),
                                                      tr("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    auto doc = report();
    QString error;
    if (!write_sheet_pdf(doc.get(), path, &error)) {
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
        auto *dialog = new ProvingDialog(window_->session(), window_);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}
