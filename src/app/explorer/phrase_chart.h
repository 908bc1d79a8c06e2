// The explorer's bar chart: the most frequent phrases of its view as horizontal bars, the most
// frequent at the top, each labelled with its phrase; or, when the view is sorted by a summed
// column or a ratio, the phrases with the largest values of it, under its name. A click on a bar
// names its phrase, and the phrase selected in the window is drawn in another colour. The chart
// follows every keystroke of the filter, so it is built once and only its bars and labels change.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <utility>
#include <vector>

#include "counting/decimal.h"
#include "counting/result_row.h"

class QBarCategoryAxis;
class QBarSet;
class QGraphicsSimpleTextItem;
class QChart;
class QChartView;
class QHorizontalBarSeries;
class QLabel;
class QValueAxis;

namespace kestrium::app {

class PhraseChart : public QWidget {
    Q_OBJECT
public:
    explicit PhraseChart(QWidget* parent = nullptr);

    // Draws a bar for each row, in the order given from the top down (the caller passes the
    // most frequent first); an empty list shows a short note instead of bars.
    void setPhrases(const std::vector<ResultRow>& top);
    // Draws a bar for each row's value of `measure` (a summed column or a ratio), largest first;
    // the chart's title names the measure.
    void setMeasuredPhrases(const QString& measure,
                            const std::vector<std::pair<ResultRow, Decimal>>& top);
    // Draws the phrase's bar in the highlight colour, if it is charted; an empty text or a
    // phrase not charted leaves every bar plain.
    void setSelectedPhrase(const QString& phrase);

    // The phrases charted, from the top down, in full.
    const QStringList& phrases() const { return m_phrases; }
    QChart* chart() const { return m_chart; }
    QHorizontalBarSeries* series() const { return m_series; }
    QBarSet* bars() const { return m_bars; }
    QValueAxis* frequencyAxis() const { return m_frequencyAxis; }
    // The phrase labels beside the bars, from the top down (long phrases shortened).
    const QList<QGraphicsSimpleTextItem*>& phraseLabels() const { return m_labels; }
    // The note shown in place of bars when there is nothing to chart.
    QLabel* emptyNote() const { return m_emptyNote; }

signals:
    // A bar was clicked: its phrase in full (not the shortened label).
    void phraseClicked(const QString& phrase);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The bars from the bottom up, the value axis' range and labels, the title.
    void showBars(const QString& measure, const QList<qreal>& values, qreal low, qreal high,
                  int ticks, int decimals);
    void barClicked(int index);
    void barHovered(bool entered, int index);
    void updateLabels();
    void placeLabels();
    void updateSelection();
    // The bar of the phrase `top` places from the top: the series counts its bars from the
    // bottom up.
    int barIndex(int top) const { return static_cast<int>(m_phrases.size()) - 1 - top; }

    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QHorizontalBarSeries* m_series = nullptr;
    QBarSet* m_bars = nullptr;
    QBarCategoryAxis* m_phraseAxis = nullptr;
    QValueAxis* m_frequencyAxis = nullptr;
    QLabel* m_emptyNote = nullptr;
    QList<QGraphicsSimpleTextItem*> m_labels;  // from the top down; spares hidden
    QStringList m_phrases;                     // from the top down
    std::vector<uint64_t> m_frequencies;
    QStringList m_valueTexts;  // a measure's values as written, from the top down; empty else
    QString m_selected;
};

}  // namespace kestrium::app
