// The Columns dialog over a small ad report: its columns listed from the header row, a choice
// given by names or letters shown as marked (and a chosen column no file has kept), the
// ready-made ratios offered once their columns are summed, a ratio whose column is no longer
// summed kept by name, and columns by letter when the sheets have no header row.
#include "app/explorer/columns_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include "fake_desktop.h"
#include "results/scratch_folder.h"

namespace kestrium::app {
namespace {

using kestrium::testing::ScratchFolder;
using kestrium::testing::writeBytes;

class ColumnsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeBytes(m_folder / "ads.csv",
                   "Search term,Clicks,Impr.,Cost,Conversions\n"
                   "red shoes,3,120,1.50,1\n"
                   "blue hat,0,80,0.00,0\n");
    }

    std::unique_ptr<ColumnsDialog> open(const ExplorerColumns& current,
                                        std::vector<std::filesystem::path> files = {}) {
        if (files.empty()) files.push_back(m_folder / "ads.csv");
        auto dialog =
            std::make_unique<ColumnsDialog>(std::move(files), sheets::Engine::Builtin, current);
        QElapsedTimer timer;
        timer.start();
        while (dialog->surveying() && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_FALSE(dialog->surveying());
        return dialog;
    }

    static QStringList uses(const ColumnsDialog& dialog) {
        QStringList out;
        for (int row = 0; row < dialog.columnTable()->rowCount(); ++row) {
            out.append(dialog.columnTable()->item(row, ColumnsDialog::kHeader)->text() + "=" +
                       QString::number(dialog.use(row)));
        }
        return out;
    }

    // The Add Ratio menu's entries, as the user opens it (its section titles too).
    static QStringList addMenu(const ColumnsDialog& dialog) {
        QMenu* menu = dialog.addRatioButton()->menu();
        emit menu->aboutToShow();
        QStringList entries;
        for (QAction* action : menu->actions()) entries.append(action->text());
        return entries;
    }

    static void chooseFromAddMenu(const ColumnsDialog& dialog, const QString& entry) {
        QMenu* menu = dialog.addRatioButton()->menu();
        emit menu->aboutToShow();
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) return action->trigger();
        }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }

    ScratchFolder m_folder;
};

TEST_F(ColumnsDialogTest, AChoiceByNamesAndLettersIsShownAsMarked) {
    ExplorerColumns current;
    current.choice.count = {"search TERM", "Landing page"};
    current.choice.sum = {"B:C"};
    const auto dialog = open(current);
    // Count 0, Sum 1, Ignore 2; the chosen column no file has listed last, as chosen.
    EXPECT_EQ(uses(*dialog), QStringList({"Search term=0", "Clicks=1", "Impr.=1", "Cost=2",
                                          "Conversions=2", "Landing page=0"}));
    QTableWidget* table = dialog->columnTable();
    EXPECT_EQ(table->item(5, ColumnsDialog::kExamples)->text(), "not in the files listed");
    EXPECT_EQ(table->item(1, ColumnsDialog::kExamples)->text(), "3  |  0");
    EXPECT_EQ(table->item(3, ColumnsDialog::kLetters)->text(), "D");
    EXPECT_EQ(table->item(3, ColumnsDialog::kSheets)->text(), "1 of 1");
    EXPECT_EQ(dialog->statusLine()->text(), "5 columns in 1 sheet.");
    // OK gives the columns by their headers.
    const ExplorerColumns chosen = dialog->columns();
    EXPECT_EQ(chosen.choice.count, (std::vector<std::string>{"Search term", "Landing page"}));
    EXPECT_EQ(chosen.choice.sum, (std::vector<std::string>{"Clicks", "Impr."}));

    // No choice: every column counted; and counted so again, it is no choice.
    const auto whole = open({});
    EXPECT_EQ(uses(*whole),
              QStringList({"Search term=0", "Clicks=0", "Impr.=0", "Cost=0", "Conversions=0"}));
    EXPECT_FALSE(whole->columns().choice.active());

    // A file that cannot be read is named under the list; the others are listed all the same.
    const auto failing = open({}, {m_folder / "gone.xlsx", m_folder / "ads.csv"});
    EXPECT_EQ(failing->columnTable()->rowCount(), 5);
    EXPECT_TRUE(failing->statusLine()->text().startsWith("5 columns in 1 sheet. Not looked at: "));
    EXPECT_TRUE(failing->statusLine()->text().contains("gone.xlsx"));
}

TEST_F(ColumnsDialogTest, ReadyMadeRatiosAreOfferedForTheColumnsSummed) {
    const auto dialog = open({});
    EXPECT_TRUE(dialog->offeredRatios().empty());
    EXPECT_EQ(dialog->ratiosLabel()->text(), "Ratios of the totals, shown beside the sums:");
    EXPECT_EQ(addMenu(*dialog), QStringList({"New Ratio"}));

    for (const char* name : {"Clicks", "Impr.", "Cost", "Conversions"}) {
        dialog->setUse(dialog->rowOf(name), ColumnsDialog::Sum);
    }
    EXPECT_EQ(addMenu(*dialog),
              QStringList({"New Ratio", "Ready-made", "CTR = Clicks / Impr.", "CPC = Cost / Clicks",
                           "CPA = Cost / Conversions", "Conversion rate = Conversions / Clicks"}));
    EXPECT_TRUE(dialog->ratiosLabel()->text().contains(
        "ready-made under Add Ratio: CTR, CPC, CPA, Conversion rate"))
        << dialog->ratiosLabel()->text().toStdString();
    chooseFromAddMenu(*dialog, "CTR = Clicks / Impr.");
    ASSERT_EQ(dialog->ratioTable()->rowCount(), 1);
    EXPECT_EQ(dialog->offeredRatios().size(), 3u) << "CTR is listed already";
    EXPECT_TRUE(dialog->ratiosLabel()->text().contains("Add Ratio: CPC, CPA, Conversion rate"));
    chooseFromAddMenu(*dialog, "New Ratio");  // left unnamed
    auto* divisor =
        static_cast<QComboBox*>(dialog->ratioTable()->cellWidget(1, ColumnsDialog::kRatioB));
    divisor->setCurrentIndex(divisor->findText("Rows"));

    ExplorerColumns chosen = dialog->columns();
    ASSERT_EQ(chosen.ratios.size(), 2u);
    EXPECT_EQ(chosen.ratios[0],
              (RatioColumn{"CTR", {RatioOperand::Sum, "Clicks"}, {RatioOperand::Sum, "Impr."}}));
    EXPECT_EQ(
        chosen.ratios[1],
        (RatioColumn{"Clicks / Rows", {RatioOperand::Sum, "Clicks"}, {RatioOperand::Rows, {}}}));

    // Clicks no longer summed: the ratios keep it by name, and summed again it is as it was.
    dialog->setUse(dialog->rowOf("Clicks"), ColumnsDialog::Ignore);
    auto* total =
        static_cast<QComboBox*>(dialog->ratioTable()->cellWidget(0, ColumnsDialog::kRatioA));
    EXPECT_EQ(total->currentText(), "Clicks (not summed)");
    EXPECT_EQ(dialog->columns().ratios[0], chosen.ratios[0]);
    dialog->setUse(dialog->rowOf("Clicks"), ColumnsDialog::Sum);
    EXPECT_EQ(total->currentText(), "Clicks");
    EXPECT_EQ(dialog->columns(), chosen);

    dialog->ratioTable()->setCurrentCell(0, ColumnsDialog::kRatioName);
    dialog->removeRatioButton()->click();
    ASSERT_EQ(dialog->columns().ratios.size(), 1u);
    EXPECT_EQ(dialog->columns().ratios[0].name, "Clicks / Rows");
}

TEST_F(ColumnsDialogTest, WithoutAHeaderRowColumnsGoByLetter) {
    const auto dialog = open({});
    dialog->setAllUses(ColumnsDialog::Ignore);
    dialog->setUse(dialog->rowOf("Search term"), ColumnsDialog::Count);
    dialog->setUse(dialog->rowOf("Cost"), ColumnsDialog::Sum);
    dialog->noHeaderBox()->setChecked(true);
    dialog->decimalCommaBox()->setChecked(true);
    const ExplorerColumns chosen = dialog->columns();
    EXPECT_EQ(chosen.choice.count, std::vector<std::string>{"A"});
    EXPECT_EQ(chosen.choice.sum, std::vector<std::string>{"D"});
    EXPECT_TRUE(chosen.choice.noHeader);
    EXPECT_TRUE(chosen.choice.decimalComma);
    // Opened again on that choice: the letters find their columns.
    const auto again = open(chosen);
    EXPECT_EQ(again->use(again->rowOf("Search term")), ColumnsDialog::Count);
    EXPECT_EQ(again->use(again->rowOf("D")), ColumnsDialog::Sum);
    EXPECT_EQ(again->use(again->rowOf("Clicks")), ColumnsDialog::Ignore);
    EXPECT_TRUE(again->noHeaderBox()->isChecked());
}

}  // namespace
}  // namespace kestrium::app
