// The explorer's diverging chart of a group against the rest.
#include "keyness_chart.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFontMetrics>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHorizontalStackedBarSeries>
#include <QLabel>
#include <QLegendMarker>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace kestrium::app {

namespace {

const QColor kOverColour(0x4e, 0x79, 0xa7);   // the group's side
const QColor kUnderColour(0xe1, 0x57, 0x59);  // the rest's side
const QColor kGridColour(0xe3, 0xe3, 0xe3);
const QColor kSelectedColour(0xf2, 0x8e, 0x2b);  // as the frequency chart's

const QColor kLabelColour(0x33, 0x33, 0x33);

// A round bound at or past `value`: 1, 2 or 5 times a power of ten.
double roundUp(double value) {
    if (!(value > 0) || !std::isfinite(value)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= value) return factor * power;
    }
    return 10 * power;
}

}  // namespace

KeynessChart::KeynessChart(QWidget* parent) : QWidget(parent) {
    m_chart = new QChart;
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_emptyNote = new QLabel("No phrase sets the group apart", this);
    m_emptyNote->setAlignment(Qt::AlignCenter);
    m_emptyNote->setObjectName("KeynessEmptyNote");
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view, 0, 0);
    layout->addWidget(m_emptyNote, 0, 0);
    m_emptyNote->hide();
}

void KeynessChart::setKeyedPhrases(const QString& group, const std::vector<KeyedPhrase>& over,
                                   const std::vector<KeyedPhrase>& under) {
    qDeleteAll(m_labels);
    m_labels.clear();
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_over.clear();
    m_under.clear();
    m_categories.clear();
    for (const KeyedPhrase& k : over) m_over.append(k.phrase);
    for (const KeyedPhrase& k : under) m_under.append(k.phrase);

    // One category per phrase, the rest's side at the bottom (most under-used lowest) and the
    // group's at the top (most over-used highest); each set has a value only on its own side.
    QList<qreal> overValues;
    QList<qreal> underValues;
    double reach = 0;
    for (auto k = under.begin(); k != under.end(); ++k) {
        m_categories.append(k->phrase);
        overValues.append(0);
        underValues.append(k->g2);
        reach = std::max(reach, std::abs(k->g2));
    }
    for (auto k = over.rbegin(); k != over.rend(); ++k) {
        m_categories.append(k->phrase);
        overValues.append(k->g2);
        underValues.append(0);
        reach = std::max(reach, std::abs(k->g2));
    }
    const QString name = group.isEmpty() ? QString("(empty)") : group;
    m_overBars = new QBarSet("More in group " + name);
    m_overBars->setColor(kOverColour);
    m_overBars->setBorderColor(kOverColour);
    m_overBars->append(overValues);
    m_underBars = new QBarSet("More in the rest");
    m_underBars->setColor(kUnderColour);
    m_underBars->setBorderColor(kUnderColour);
    m_underBars->append(underValues);
    m_overBars->setSelectedColor(kSelectedColour);
    m_underBars->setSelectedColor(kSelectedColour);
    auto* series = m_series = new QHorizontalStackedBarSeries;
    series->append(m_overBars);
    series->append(m_underBars);
    series->setBarWidth(0.75);
    m_chart->addSeries(series);
    connect(m_overBars, &QBarSet::clicked, this,
            [this](int i) { emit phraseClicked(phraseAt(i)); });
    connect(m_underBars, &QBarSet::clicked, this,
            [this](int i) { emit phraseClicked(phraseAt(i)); });

    // The phrases stand beside the zero line, where a long one has half the width, rather than
    // at the axis, where twenty of them leave the bars no room.
    m_phraseAxis = new QBarCategoryAxis;
    m_phraseAxis->append(m_categories);
    m_phraseAxis->setGridLineVisible(false);
    m_phraseAxis->setLabelsVisible(false);
    m_phraseAxis->setLineVisible(false);
    for (int i = 0; i < m_categories.size(); ++i) {
        auto* label = new QGraphicsSimpleTextItem(m_chart);
        label->setBrush(kLabelColour);
        label->setToolTip(m_categories[i]);
        m_labels.append(label);
    }
    m_valueAxis = new QValueAxis;
    const double bound = roundUp(reach * 1.05);
    m_valueAxis->setRange(under.empty() ? 0 : -bound, over.empty() ? 0 : bound);
    m_valueAxis->setTickCount(5);
    m_valueAxis->setLabelFormat("%.0f");
    m_valueAxis->setGridLineColor(kGridColour);
    m_valueAxis->setTitleText("G\u00b2 (log-likelihood)");
    m_chart->addAxis(m_phraseAxis, Qt::AlignLeft);
    m_chart->addAxis(m_valueAxis, Qt::AlignBottom);
    series->attachAxis(m_phraseAxis);
    series->attachAxis(m_valueAxis);
    m_chart->setTitle("Group " + name + " against the rest");
    const bool empty = m_categories.isEmpty();
    m_view->setVisible(!empty);
    m_emptyNote->setVisible(empty);
    connect(m_chart, &QChart::plotAreaChanged, this, &KeynessChart::placeLabels,
            Qt::UniqueConnection);
    placeLabels();
}

void KeynessChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLabels();
}

void KeynessChart::placeLabels() {
    if (!m_series || m_labels.isEmpty()) return;
    const QRectF plot = m_chart->plotArea();
    const QFontMetrics metrics(m_labels.front()->font());
    const qreal zero = m_chart->mapToPosition(QPointF(0, 0), m_series).x();
    const int underCount = static_cast<int>(m_under.size());
    for (int i = 0; i < m_labels.size(); ++i) {
        // The rest's bars are the first from the bottom and go left: their labels go right of
        // zero; the group's go right, their labels left of zero.
        const bool overBar = i >= underCount;
        const qreal room =
            std::max<qreal>(20, (overBar ? zero - plot.left() : plot.right() - zero) - 6);
        const QString text =
            metrics.elidedText(m_categories[i], Qt::ElideRight, static_cast<int>(room));
        QGraphicsSimpleTextItem* label = m_labels[i];
        label->setText(text);
        const qreal y =
            m_chart->mapToPosition(QPointF(0, i), m_series).y() - metrics.height() / 2.0;
        const qreal width = metrics.horizontalAdvance(text);
        label->setPos(overBar ? zero - 4 - width : zero + 4, y);
    }
}

void KeynessChart::setSelectedPhrase(const QString& phrase) {
    if (!m_overBars || !m_underBars) return;
    m_overBars->deselectAllBars();
    m_underBars->deselectAllBars();
    const auto index = m_categories.indexOf(phrase);
    if (phrase.isEmpty() || index < 0) return;
    // Each phrase has its bar in one set only: the other's is 0 there.
    (index >= m_under.size() ? m_overBars : m_underBars)->selectBar(static_cast<int>(index));
}

QString KeynessChart::phraseAt(int index) const {
    return index >= 0 && index < m_categories.size() ? m_categories[index] : QString();
}

}  // namespace kestrium::app
