// The explorer's chart of a group against the rest: the phrases the group uses most over the rest
// (largest positive G2) as bars to the right, those it uses least (most negative G2) as bars to
// the left, in two colours, the legend naming the group and "the rest".
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QBarCategoryAxis;
class QBarSet;
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
class QHorizontalStackedBarSeries;
class QLabel;
class QValueAxis;

namespace kestrium::app {

// A charted phrase and its G2.
struct KeyedPhrase {
    QString phrase;
    double g2 = 0;
};

class KeynessChart : public QWidget {
    Q_OBJECT
public:
    explicit KeynessChart(QWidget* parent = nullptr);

    // `over`: the group's most over-used phrases, highest G2 first; `under`: its most under-used,
    // most negative first. `group` names the group in the title and the legend.
    void setKeyedPhrases(const QString& group, const std::vector<KeyedPhrase>& over,
                         const std::vector<KeyedPhrase>& under);

    // Draws the phrase's bar in the highlight colour, if it is charted.
    void setSelectedPhrase(const QString& phrase);

    // The phrases of each side as charted, from the strongest on.
    const QStringList& overPhrases() const { return m_over; }
    const QStringList& underPhrases() const { return m_under; }
    QBarSet* overBars() const { return m_overBars; }
    QBarSet* underBars() const { return m_underBars; }
    QChart* chart() const { return m_chart; }
    QLabel* emptyNote() const { return m_emptyNote; }
    // The phrase labels, from the bottom up: each beside the zero line, on the side its bar
    // does not take.
    const QList<QGraphicsSimpleTextItem*>& phraseLabels() const { return m_labels; }

signals:
    void phraseClicked(const QString& phrase);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeLabels();
    // The phrase of the bar `index` counts from the bottom, the axis' order.
    QString phraseAt(int index) const;

    QChart* m_chart = nullptr;
    QChartView* m_view = nullptr;
    QBarSet* m_overBars = nullptr;
    QBarSet* m_underBars = nullptr;
    QBarCategoryAxis* m_phraseAxis = nullptr;
    QValueAxis* m_valueAxis = nullptr;
    QLabel* m_emptyNote = nullptr;
    QHorizontalStackedBarSeries* m_series = nullptr;
    QList<QGraphicsSimpleTextItem*> m_labels;  // from the bottom up
    QStringList m_over;
    QStringList m_under;
    QStringList m_categories;  // from the bottom up
};

}  // namespace kestrium::app
