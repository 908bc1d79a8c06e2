// The explorer's bar chart.
#include "phrase_chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLocale>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestrium::app {

namespace {

const QColor kBarColour(0x4e, 0x79, 0xa7);
const QColor kSelectedColour(0xf2, 0x8e, 0x2b);
const QColor kLabelColour(0x33, 0x33, 0x33);
const QColor kQuietColour(0x6b, 0x6b, 0x6b);
const QColor kGridColour(0xe3, 0xe3, 0xe3);

// The value axis: from 0 to a round number a little past the largest frequency (room for the
// bar's own label), in whole steps of 1, 2 or 5 times a power of ten, five or six of them, so
// that its labels never show fractions of an occurrence.
struct ValueScale {
    uint64_t top = 1;
    int ticks = 2;
};

ValueScale scaleFor(uint64_t largest) {
    const uint64_t reach = largest + largest / 8 + 1;
    uint64_t step = 1;
    for (uint64_t power = 1;; power *= 10) {
        const uint64_t candidates[] = {power, 2 * power, 5 * power};
        const auto fits = std::find_if(std::begin(candidates), std::end(candidates),
                                       [&](uint64_t s) { return (reach + s - 1) / s <= 6; });
        if (fits != std::end(candidates)) {
            step = *fits;
            break;
        }
    }
    const uint64_t steps = (reach + step - 1) / step;
    return {steps * step, static_cast<int>(steps) + 1};
}

// The value axis of a measure that may have fractions or go below zero: from a round number at or
// below `low` (0 at most) to one at or past `high` (0 at least), in steps of 1, 2 or 5 times a
// power of ten, at most six of them, with as many decimals as a step needs.
struct RealScale {
    qreal low = 0;
    qreal high = 1;
    int ticks = 2;
    int decimals = 0;
};

RealScale realScaleFor(qreal low, qreal high) {
    const qreal reachLow = std::min<qreal>(0, low);
    const qreal reachHigh = std::max<qreal>(0, high);
    const qreal span = reachHigh - reachLow > 0 ? reachHigh - reachLow : 1;
    if (!std::isfinite(span)) return {};
    // The smallest step that covers both ends, each rounded out to a step, in six steps at most.
    RealScale scale;
    for (qreal power = std::pow(10.0, std::floor(std::log10(span / 6)));; power *= 10) {
        for (const qreal factor : {1.0, 2.0, 5.0}) {
            const qreal step = factor * power;
            const qreal first = std::floor(reachLow / step + 1e-9);
            qreal last = std::ceil(reachHigh / step - 1e-9);
            if (last <= first) last = first + 1;
            if (last - first > 6) continue;
            scale.low = first * step;
            scale.high = last * step;
            scale.ticks = static_cast<int>(last - first) + 1;
            scale.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
            return scale;
        }
    }
}

}  // namespace

PhraseChart::PhraseChart(QWidget* parent) : QWidget(parent) {
    m_chart = new QChart;
    // Redrawn on every keystroke of the filter: an animation would only lag behind it.
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(0);
    m_chart->setBackgroundBrush(Qt::white);
    m_chart->setMargins(QMargins(4, 6, 12, 4));
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setLocalizeNumbers(true);

    m_bars = new QBarSet(QString());
    m_bars->setColor(kBarColour);
    m_bars->setBorderColor(kBarColour);
    m_bars->setSelectedColor(kSelectedColour);
    m_bars->setLabelColor(kQuietColour);

    m_series = new QHorizontalBarSeries;
    m_series->append(m_bars);
    m_series->setLabelsVisible(true);
    m_series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // Whole numbers in full: the default shows six digits and an exponent beyond them.
    m_series->setLabelsPrecision(18);
    m_chart->addSeries(m_series);

    // The category axis only places the bars: its own labels are laid out as rich text, at a
    // cost on every update, and are cut to "..." once twenty of them share a small height. The
    // phrases are drawn beside the bars as plain text items instead (placeLabels), in a margin
    // kept for them on the left.
    m_phraseAxis = new QBarCategoryAxis;
    m_phraseAxis->setLineVisible(false);
    m_phraseAxis->setGridLineVisible(false);
    m_phraseAxis->setLabelsVisible(false);
    m_chart->addAxis(m_phraseAxis, Qt::AlignLeft);
    m_series->attachAxis(m_phraseAxis);

    m_frequencyAxis = new QValueAxis;
    // WORKAROUND: "%d" leaves the axis without labels here; the ticks are whole numbers, so
    // "%.0f" shows the same digits (with the locale's thousands separators).
    m_frequencyAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_frequencyAxis->setLineVisible(false);
    m_frequencyAxis->setGridLineColor(kGridColour);
    m_frequencyAxis->setMinorTickCount(0);
    m_frequencyAxis->setLabelsColor(kQuietColour);
    m_chart->addAxis(m_frequencyAxis, Qt::AlignBottom);
    m_series->attachAxis(m_frequencyAxis);

    m_view = new QChartView(m_chart);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setBackgroundBrush(Qt::white);

    m_emptyNote = new QLabel(tr("No phrases to chart"));
    m_emptyNote->setAlignment(Qt::AlignCenter);
    m_emptyNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyNote->setStyleSheet(QStringLiteral("color: %1;").arg(kQuietColour.name()));

    // The note lies over the chart, in the same cell.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 0, 0);
    layout->addWidget(m_emptyNote, 0, 0, Qt::AlignCenter);

    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeLabels(); });
    connect(m_series, &QAbstractBarSeries::clicked, this,
            [this](int index, QBarSet*) { barClicked(index); });
    connect(m_series, &QAbstractBarSeries::hovered, this,
            [this](bool entered, int index, QBarSet*) { barHovered(entered, index); });

    setPhrases({});
}

void PhraseChart::setPhrases(const std::vector<ResultRow>& top) {
    m_phrases.clear();
    m_frequencies.clear();
    m_valueTexts.clear();
    m_phrases.reserve(static_cast<qsizetype>(top.size()));
    uint64_t largest = 0;
    for (const ResultRow& row : top) {
        m_phrases.append(QString::fromStdString(row.phrase));
        m_frequencies.push_back(row.frequency);
        largest = std::max(largest, row.frequency);
    }

    // The same bar set keeps its place in the chart, bottom bar first.
    QList<qreal> values;
    values.reserve(static_cast<qsizetype>(top.size()));
    for (auto it = m_frequencies.rbegin(); it != m_frequencies.rend(); ++it) {
        values.append(static_cast<qreal>(*it));
    }
    const ValueScale scale = scaleFor(largest);
    showBars(tr("Frequency"), values, 0, static_cast<qreal>(scale.top), scale.ticks, 0);
}

void PhraseChart::setMeasuredPhrases(const QString& measure,
                                     const std::vector<std::pair<ResultRow, Decimal>>& top) {
    m_phrases.clear();
    m_frequencies.clear();
    m_valueTexts.clear();
    QList<qreal> values;
    qreal low = 0;
    qreal high = 0;
    // A bar's label stands past its end and is moved inside the bar when the plot has no room
    // for it there: the axis reaches far enough for the widest label of the plot's width.
    const QFontMetrics metrics(m_bars->labelFont());
    const qreal plot = m_chart->plotArea().width() > 100 ? m_chart->plotArea().width()
                                                         : std::max(200, width() / 2);
    for (const auto& [row, value] : top) {
        m_phrases.append(QString::fromStdString(row.phrase));
        m_frequencies.push_back(row.frequency);
        const std::string text = value.toString();
        m_valueTexts.append(QString::fromStdString(text));
        // The bar's length only: the exact value is its label and its tip.
        const qreal length = std::strtod(text.c_str(), nullptr);
        values.prepend(length);
        const qreal label = metrics.horizontalAdvance(QString::fromStdString(text)) + 10;
        const qreal reach = length * plot / std::max(plot - label, plot / 3);
        low = std::min(low, reach);
        high = std::max(high, reach);
    }
    const RealScale scale = realScaleFor(low, high);
    showBars(measure, values, scale.low, scale.high, scale.ticks, scale.decimals);
}

void PhraseChart::showBars(const QString& measure, const QList<qreal>& values, qreal low,
                           qreal high, int ticks, int decimals) {
    if (m_chart->title() != measure) m_chart->setTitle(measure);
    // Whole numbers in full (the default shows six digits and an exponent beyond them); other
    // values to the digits a decimal reads back with, without a binary tail.
    const int precision = m_valueTexts.isEmpty() ? 18 : 15;
    if (m_series->labelsPrecision() != precision) m_series->setLabelsPrecision(precision);
    // Each change to the chart lays out its axes' labels again (the costly part of an update),
    // so only what differs is changed: the values in place while the number of bars stays.
    m_bars->deselectAllBars();
    if (m_bars->count() == values.size()) {
        for (int i = 0; i < values.size(); ++i) {
            if (m_bars->at(i) != values[i]) m_bars->replace(i, values[i]);
        }
    } else {
        if (m_bars->count() > 0) m_bars->remove(0, m_bars->count());
        m_bars->append(values);
    }
    updateLabels();
    // Each bar as thick as in a full chart of twenty, however few there are: one phrase is not
    // drawn as a block filling the plot.
    const qreal barWidth =
        std::min(0.7, 0.035 * static_cast<qreal>(std::max<qsizetype>(values.size(), 1)));
    if (m_series->barWidth() != barWidth) m_series->setBarWidth(barWidth);

    if (m_frequencyAxis->min() != low || m_frequencyAxis->max() != high) {
        m_frequencyAxis->setRange(low, high);
    }
    if (m_frequencyAxis->tickCount() != ticks) m_frequencyAxis->setTickCount(ticks);
    const QString format = QStringLiteral("%.%1f").arg(decimals);
    if (m_frequencyAxis->labelFormat() != format) m_frequencyAxis->setLabelFormat(format);

    const bool empty = values.isEmpty();
    m_frequencyAxis->setVisible(!empty);
    m_emptyNote->setVisible(empty);
    updateSelection();
}

void PhraseChart::setSelectedPhrase(const QString& phrase) {
    m_selected = phrase;
    updateSelection();
}

void PhraseChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLabels();
}

void PhraseChart::barClicked(int index) {
    const int top = barIndex(index);
    if (top >= 0 && top < m_phrases.size()) emit phraseClicked(m_phrases[top]);
}

void PhraseChart::barHovered(bool entered, int index) {
    const int top = barIndex(index);
    if (!entered || top < 0 || top >= m_phrases.size()) {
        m_view->unsetCursor();
        QToolTip::hideText();
        return;
    }
    // The label may be shortened: the tip tells the phrase in full.
    m_view->setCursor(Qt::PointingHandCursor);
    const QString value = m_valueTexts.isEmpty()
                              ? QLocale().toString(static_cast<qulonglong>(
                                    m_frequencies[static_cast<std::size_t>(top)]))
                              : m_valueTexts[top];
    QToolTip::showText(QCursor::pos(), tr("%1: %2").arg(m_phrases[top], value), m_view);
}

// The phrase labels, each shortened to a share of the chart's width so that a long phrase never
// squeezes the bars, and the margin on the left made as wide as the widest of them.
void PhraseChart::updateLabels() {
    const int limit = std::max(90, width() * 2 / 5);
    const QFontMetrics metrics(font());
    int widest = 0;
    for (qsizetype i = 0; i < m_phrases.size(); ++i) {
        if (i == m_labels.size()) {
            auto* label = new QGraphicsSimpleTextItem(m_chart);
            label->setBrush(kLabelColour);
            label->setFont(font());
            m_labels.append(label);
        }
        const QString text = metrics.elidedText(m_phrases[i], Qt::ElideRight, limit);
        if (m_labels[i]->text() != text) m_labels[i]->setText(text);
        m_labels[i]->setVisible(true);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    for (qsizetype i = m_phrases.size(); i < m_labels.size(); ++i) m_labels[i]->setVisible(false);

    // The category axis needs a name for each bar, not a readable one.
    if (m_phraseAxis->count() != m_phrases.size()) {
        QStringList names;
        for (qsizetype i = 0; i < m_phrases.size(); ++i) names.append(QString::number(i));
        m_phraseAxis->setCategories(names);
    }
    QMargins margins = m_chart->margins();
    const int left = m_phrases.isEmpty() ? 4 : widest + 10;
    if (margins.left() != left) {
        margins.setLeft(left);
        m_chart->setMargins(margins);  // plotAreaChanged places the labels
    }
    placeLabels();
}

// Each label right-aligned beside its bar, centred on it.
void PhraseChart::placeLabels() {
    const QRectF plot = m_chart->plotArea();
    for (qsizetype i = 0; i < m_phrases.size() && i < m_labels.size(); ++i) {
        const qreal y =
            m_chart->mapToPosition(QPointF(0, barIndex(static_cast<int>(i))), m_series).y();
        QGraphicsSimpleTextItem* label = m_labels[i];
        const QRectF box = label->boundingRect();
        label->setPos(plot.left() - 6 - box.width(), y - box.height() / 2);
    }
}

void PhraseChart::updateSelection() {
    m_bars->deselectAllBars();
    const int top = m_selected.isEmpty() ? -1 : static_cast<int>(m_phrases.indexOf(m_selected));
    if (top >= 0) m_bars->selectBar(barIndex(top));
}

}  // namespace kestrium::app
