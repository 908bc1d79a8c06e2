// The explorer's bar chart: bars and labels from the top down for a fixture, the most frequent
// drawn highest, whole-number frequency ticks, long phrases shortened without losing their bars,
// a click naming the full phrase, the selected phrase's colour, the note for an empty list, and
// updates that shrink and grow the bars.
#include "app/explorer/phrase_chart.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace kestrium::app {
namespace {

struct Bar {
    QString label;
    double value;
    bool operator==(const Bar&) const = default;
};

void PrintTo(const Bar& bar, std::ostream* out) {
    *out << '{' << bar.label.toStdString() << ", " << bar.value << '}';
}

// The bars as a reader sees them, from the top of the plot down: ordered by where each is
// drawn, not by its place in the series, each with the phrase label drawn level with it.
std::vector<Bar> barsTopDown(const PhraseChart& chart) {
    QApplication::processEvents();
    std::vector<std::pair<double, Bar>> placed;
    for (int i = 0; i < chart.bars()->count(); ++i) {
        const double value = chart.bars()->at(i);
        const double y = chart.chart()->mapToPosition(QPointF(value, i), chart.series()).y();
        QString label;
        for (const QGraphicsSimpleTextItem* item : chart.phraseLabels()) {
            const QRectF box = item->sceneBoundingRect();
            if (item->isVisible() && std::abs(box.center().y() - y) < 2) {
                EXPECT_TRUE(label.isNull()) << "two labels beside one bar";
                EXPECT_LE(box.right(), chart.chart()->plotArea().left()) << "a label over the bars";
                EXPECT_GE(box.left(), 0) << "a label cut off at the left";
                label = item->text();
            }
        }
        placed.push_back({y, {label, value}});
    }
    std::sort(placed.begin(), placed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Bar> bars;
    for (const auto& p : placed) bars.push_back(p.second);
    return bars;
}

std::vector<ResultRow> rowsOf(const std::vector<std::pair<std::string, uint64_t>>& phrases) {
    std::vector<ResultRow> rows;
    for (const auto& [phrase, frequency] : phrases) rows.push_back({phrase, 2, frequency, 1, 1});
    return rows;
}

// `count` rows, most frequent first: "phrase 0" with `count` occurrences down to 1.
std::vector<ResultRow> countdown(int count) {
    std::vector<ResultRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.push_back({"phrase " + std::to_string(i), 2, static_cast<uint64_t>(count - i), 1, 1});
    }
    return rows;
}

class PhraseChartTest : public ::testing::Test {
protected:
    PhraseChartTest() {
        chart.resize(700, 300);
        chart.show();
        QObject::connect(&chart, &PhraseChart::phraseClicked,
                         [this](const QString& phrase) { clicked.push_back(phrase); });
    }

    PhraseChart chart;
    std::vector<QString> clicked;  // phrases named by phraseClicked
};

TEST_F(PhraseChartTest, DrawsTheMostFrequentAtTheTop) {
    chart.setPhrases(rowsOf({{"big red dog", 40}, {"red dog", 25}, {"the cat", 25}, {"a", 2}}));
    EXPECT_EQ(barsTopDown(chart), (std::vector<Bar>{
                                      {"big red dog", 40},
                                      {"red dog", 25},
                                      {"the cat", 25},
                                      {"a", 2},
                                  }));
    EXPECT_EQ(chart.phrases(), (QStringList{"big red dog", "red dog", "the cat", "a"}));
    EXPECT_FALSE(chart.emptyNote()->isVisible());
    EXPECT_TRUE(chart.frequencyAxis()->isVisible());
    EXPECT_FALSE(chart.chart()->legend()->isVisible());
    EXPECT_EQ(chart.chart()->animationOptions(), QChart::NoAnimation);
}

TEST_F(PhraseChartTest, FrequencyAxisCountsInWholeSteps) {
    for (const uint64_t largest : {1ull, 2ull, 7ull, 12ull, 99ull, 100ull, 4321ull, 1234567ull}) {
        SCOPED_TRACE(largest);
        chart.setPhrases(rowsOf({{"big red dog", largest}, {"red dog", 1}}));
        const QValueAxis* axis = chart.frequencyAxis();
        EXPECT_EQ(axis->min(), 0.0);
        EXPECT_GE(axis->max(), static_cast<double>(largest));
        // Not so far past the longest bar that the bars are squeezed to the left.
        EXPECT_LE(axis->max(), 2.5 * static_cast<double>(largest) + 2);
        ASSERT_GE(axis->tickCount(), 2);
        EXPECT_LE(axis->tickCount(), 7);
        const double step = axis->max() / (axis->tickCount() - 1);
        EXPECT_EQ(step, std::floor(step)) << "a tick between whole numbers";
    }
}

TEST_F(PhraseChartTest, LongPhrasesAreShortenedButClickedInFull) {
    const std::string longA =
        "this is a very long phrase that would take the whole width of the chart on its own a";
    const std::string longB =
        "this is a very long phrase that would take the whole width of the chart on its own b";
    chart.setPhrases(rowsOf({{longA, 9}, {longB, 8}, {"short one", 3}}));
    const std::vector<Bar> bars = barsTopDown(chart);
    ASSERT_EQ(bars.size(), 3u);
    // Each long phrase keeps a bar of its own, with a shortened label.
    EXPECT_TRUE(bars[0].label.contains(QChar(0x2026))) << bars[0].label.toStdString();
    EXPECT_TRUE(bars[1].label.contains(QChar(0x2026))) << bars[1].label.toStdString();
    EXPECT_LT(bars[0].label.size(), static_cast<qsizetype>(longA.size()));
    EXPECT_EQ(bars[0].value, 9);
    EXPECT_EQ(bars[1].value, 8);
    EXPECT_EQ(bars[2], (Bar{"short one", 3}));

    // The series counts its bars from the bottom: 2 is the top bar, 0 the bottom one.
    emit chart.series()->clicked(2, chart.bars());
    emit chart.series()->clicked(1, chart.bars());
    emit chart.series()->clicked(0, chart.bars());
    EXPECT_EQ(clicked, (std::vector<QString>{QString::fromStdString(longA),
                                             QString::fromStdString(longB), "short one"}));
}

TEST_F(PhraseChartTest, HighlightsTheSelectedPhraseWhereverItMoves) {
    chart.setPhrases(countdown(5));
    chart.setSelectedPhrase("phrase 1");
    // Second from the top of five: the series' bar 3.
    EXPECT_EQ(chart.bars()->selectedBars(), QList<int>{3});
    EXPECT_NE(chart.bars()->selectedColor(), chart.bars()->color());

    // The next view charts it elsewhere, then not at all, then again.
    chart.setPhrases(rowsOf({{"phrase 1", 9}, {"phrase 0", 3}}));
    EXPECT_EQ(chart.bars()->selectedBars(), QList<int>{1});
    chart.setPhrases(rowsOf({{"phrase 0", 3}}));
    EXPECT_TRUE(chart.bars()->selectedBars().isEmpty());
    chart.setPhrases(countdown(3));
    EXPECT_EQ(chart.bars()->selectedBars(), QList<int>{1});

    for (const QString& none : {QString(), QString("not charted")}) {
        chart.setSelectedPhrase(none);
        EXPECT_TRUE(chart.bars()->selectedBars().isEmpty());
    }
}

TEST_F(PhraseChartTest, AnEmptyListShowsTheNoteInsteadOfBars) {
    EXPECT_TRUE(chart.emptyNote()->isVisible()) << "a new chart has nothing to show";
    chart.setPhrases(countdown(4));
    EXPECT_FALSE(chart.emptyNote()->isVisible());
    chart.setPhrases({});
    EXPECT_TRUE(chart.emptyNote()->isVisible());
    EXPECT_EQ(chart.emptyNote()->text(), "No phrases to chart");
    EXPECT_EQ(chart.bars()->count(), 0);
    for (const QGraphicsSimpleTextItem* label : chart.phraseLabels()) {
        EXPECT_FALSE(label->isVisible()) << label->text().toStdString();
    }
    EXPECT_FALSE(chart.frequencyAxis()->isVisible());
    EXPECT_TRUE(chart.phrases().isEmpty());
    // A click that arrives after the bars went away names nothing.
    emit chart.series()->clicked(0, chart.bars());
    EXPECT_TRUE(clicked.empty());
}

TEST_F(PhraseChartTest, FollowsUpdatesThatShrinkAndGrowTheBars) {
    for (const int count : {20, 3, 12, 1, 20}) {
        SCOPED_TRACE(count);
        const std::vector<ResultRow> rows = countdown(count);
        chart.setPhrases(rows);
        std::vector<Bar> expected;
        for (const ResultRow& row : rows) {
            expected.push_back({QString::fromStdString(row.phrase), double(row.frequency)});
        }
        EXPECT_EQ(barsTopDown(chart), expected);
        EXPECT_EQ(chart.series()->barSets().size(), 1);
    }
}

// Sorted by a summed column or a ratio, the chart draws its values under its name: fractions
// and values below zero on an axis of round steps reaching past the labels, the exact values in
// the tips' texts; back to frequencies, the chart is as before.
TEST_F(PhraseChartTest, AMeasureIsChartedUnderItsName) {
    const auto measured = [](std::vector<std::pair<std::string, const char*>> values) {
        std::vector<std::pair<ResultRow, Decimal>> top;
        for (const auto& [phrase, value] : values) {
            top.push_back({{phrase, 2, 1, 1, 1}, *Decimal::fromPlainText(value)});
        }
        return top;
    };
    EXPECT_EQ(chart.chart()->title(), "Frequency");
    chart.setMeasuredPhrases(
        "CPC", measured({{"red shoes", "2.5"}, {"old hat", "0.1234"}, {"green hat", "-0.25"}}));
    EXPECT_EQ(chart.chart()->title(), "CPC");
    EXPECT_EQ(barsTopDown(chart), (std::vector<Bar>{
                                      {"red shoes", 2.5},
                                      {"old hat", 0.1234},
                                      {"green hat", -0.25},
                                  }));
    const QValueAxis* axis = chart.frequencyAxis();
    EXPECT_LT(axis->min(), -0.25);
    EXPECT_GT(axis->max(), 2.5);
    EXPECT_LE(axis->max(), 6.0);
    ASSERT_GE(axis->tickCount(), 2);
    EXPECT_LE(axis->tickCount(), 7);
    const double step = (axis->max() - axis->min()) / (axis->tickCount() - 1);
    EXPECT_NEAR(axis->min() / step, std::round(axis->min() / step), 1e-9) << "0 is a tick";
    EXPECT_EQ(axis->labelFormat(), step < 1 ? "%.1f" : "%.0f");

    // Small values: as many decimals as a step needs.
    chart.setMeasuredPhrases("CTR", measured({{"red shoes", "0.0345"}, {"old hat", "0.012"}}));
    EXPECT_EQ(chart.chart()->title(), "CTR");
    EXPECT_GT(chart.frequencyAxis()->max(), 0.0345);
    EXPECT_LT(chart.frequencyAxis()->max(), 0.2);
    EXPECT_EQ(chart.frequencyAxis()->labelFormat(), "%.2f");

    chart.setPhrases(rowsOf({{"big red dog", 40}, {"red dog", 25}}));
    EXPECT_EQ(chart.chart()->title(), "Frequency");
    EXPECT_EQ(chart.frequencyAxis()->min(), 0.0);
    EXPECT_EQ(chart.frequencyAxis()->labelFormat(), "%.0f");
    EXPECT_EQ(barsTopDown(chart), (std::vector<Bar>{{"big red dog", 40}, {"red dog", 25}}));
}

}  // namespace
}  // namespace kestrium::app
