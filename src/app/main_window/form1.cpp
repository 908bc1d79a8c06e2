// The main window's controls and handlers.
#include "form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "app/desktop/application_title.h"
#include "app/desktop/background_tasks.h"
#include "app/explorer/phrase_explorer.h"
#include "app/main_window/input_file_model.h"
#include "app/main_window/results_model.h"
#include "app/shared/counting_run.h"
#include "counting/phrase_length_set.h"

namespace kestrium::app {

namespace {

// The layout is given in twips: 15 twips make a pixel at 96 dpi; Qt scales on denser screens.
int px(int twips) {
    // std::lround rounds halves away from zero. Examples: 405 twips give 27 pixels, 7800 give 520,
    // and 8040 give 536.
    return static_cast<int>(std::lround(twips / 15.0));
}
// Each of the four measures is converted on its own. Example: twips(120, 120, 7800, 405) gives (8,
// 8, 520, 27).
QRect twips(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

// The sans-serif hint lets Qt pick a similar face where Arial is absent.
QFont arialBold(double points) {
    QFont font("Arial");
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setPointSizeF(points);
    return font;
}

const QColor kDesignBackground(0xFF, 0xFF, 0xFF);

// The palette is changed on a copy and set back whole; only the Window role differs from the
// widget's own.
void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    // Buttons (check boxes among them) would otherwise fill with the button colour.
    widget->setBackgroundRole(QPalette::Window);
    widget->setAutoFillBackground(true);
}

bool pathExists(const QString& path) {
    return QFileInfo::exists(path);
}

// The hot spot of a .cur file: the first entry's x and y, where an icon keeps planes and depth.
QPoint curHotSpot(const QString& path) {
    // Any unreadable or too short file, or one whose type word is not a cursor's, gives (0, 0),
    // the top-left corner of the image. The header takes 6 bytes and the first entry starts at
    // byte 6, so its two hot-spot words sit at bytes 10 and 12.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {0, 0};
    const QByteArray head = file.read(14);
    if (head.size() < 14 || head[2] != 2) return {0, 0};
    // Little-endian 16-bit word: bytes 0x05 then 0x01 give 5 + 256 = 261.
    auto word = [&](int at) {
        return static_cast<int>(static_cast<unsigned char>(head[at]) |
                                (static_cast<unsigned char>(head[at + 1]) << 8));
    };
    return {word(10), word(12)};
}

const char* const kList1Tip =
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.";
const char* const kList2Tip =
    "Double-click item to remove it. Move | line to right and out of window to reveal full names.";

}  // namespace

// Only '/' separates: "a/b/c.xlsx" gives "c.xlsx", a path without a slash comes back whole, and a
// trailing slash gives an empty name.
QString FileNameFromPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QChar('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Reads the longest numeric prefix and ignores whatever follows. Example: " 1 2.5e3x" becomes
// "12.5e3x" once blanks are dropped, and gives 12500. Text that starts with no digit gives 0.
double leadingNumber(const QString& text) {
    // Blanks, tabs and line feeds anywhere in the text are passed over.
    std::string s;
    for (const QChar c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        // A non-ASCII character becomes '?', which no number accepts, so it ends the prefix there.
        s.push_back(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '?');
    }
    size_t end = 0;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
    size_t digits = 0;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end, ++digits;
    if (end < s.size() && s[end] == '.') {
        ++end;
        while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end, ++digits;
    }
    // Digits on both sides of the point count, so ".5" gives 0.5, while "." or "-" alone give 0.
    if (digits == 0) return 0;
    size_t mantissa = end;
    // An exponent is taken only when at least one digit follows its sign. "2e+" and "3e" stop
    // before the 'e' and give 2 and 3.
    if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
        size_t e = end + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        if (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) {
            while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
            mantissa = e;
        }
    }
    // strtod sees only the checked prefix. A value too large, such as "1e400", comes back as
    // HUGE_VAL, which Form_Load's range test turns into "Overflow".
    return std::strtod(s.substr(0, mantissa).c_str(), nullptr);
}

// The reporter shows failures through the desktop's message boxes, together with the support
// address read from settings. The program folder starts as the executable's folder, and main()
// replaces it before Form_Load.
Form1::Form1(const Desktop& desktop, QWidget* parent)
    : QWidget(parent),
      m_desktop(desktop),
      m_reporter{desktop.messages, supportEmailSetting(desktop.settings)},
      m_programFolder(QCoreApplication::applicationDirPath()) {
    setObjectName("Form1");
    // Fixed size, no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // 8040 by 8955 twips make 536 by 597 pixels at 96 dpi.
    setFixedSize(px(8040), px(8955));
    setFont(arialBold(9));
    setBackground(this, kDesignBackground);
    setMouseTracking(true);
    // The controls must exist before the tasks and the run, whose callbacks write to the progress
    // bar and the lists.
    createControls();

    m_fileListTasks = new BackgroundTasks(this);
    // The listener asks for m_runProcedure at each report rather than capturing it, so reports go
    // to the current run's procedure. The rows come to finishCounting by reference, which moves
    // them out.
    m_run = new CountingRun(
        CountingRun::reportingListener(
            {.procedure = [this] { return m_runProcedure; },
             .progressValue = [this](int percent) { setProgressValue(percent); },
             .progressText = [this](const QString& text) { setProgressText(text); }},
            [this](std::vector<ResultRow>& rows) { finishCounting(rows); }),
        this);
}

Form1::~Form1() {
    // Workers must not outlive the window they report to.
    if (m_run) m_run->cancel();
}

// Every control passed to trackMouse gets move events without a pressed button. It also stops them
// reaching its parent and sends them through eventFilter, which picks the pointer for what is
// under the mouse.
void Form1::createControls() {
    // A control with a mouse-move handler of its own keeps its moves from its parents.
    auto trackMouse = [this](QWidget* widget) {
        widget->setMouseTracking(true);
        widget->setAttribute(Qt::WA_NoMousePropagation);
        widget->installEventFilter(this);
    };
    auto makeButton = [&](int number, const QString& caption, QRect geometry) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString("PushButton%1").arg(number));
        button->setFont(arialBold(11.25));
        button->setGeometry(geometry);
        trackMouse(button);
        // Buttons are stored by their number, not by the order of creation, so m_buttons[7] is
        // always "Start Counting Phrases".
        m_buttons[static_cast<size_t>(number)] = button;
        return button;
    };
    // Each list is shown as a flat, read-only table of whole-row single selection. The filter goes
    // on the viewport because the mouse events arrive there.
    auto makeList = [&](const QString& name, QRect geometry, const char* tip) {
        auto* view = new QTreeView(this);
        view->setObjectName(name);
        view->setGeometry(geometry);
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->setUniformRowHeights(true);
        view->setAllColumnsShowFocus(true);
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setToolTip(tip);
        view->header()->setStretchLastSection(false);
        view->header()->setSectionsMovable(false);
        trackMouse(view->viewport());
        return view;
    };

    // In the order the window creates them.
    makeButton(5, "Help", twips(120, 120, 7800, 405));

    m_frame1 = new QGroupBox("Number Of Words In Phrase", this);
    m_frame1->setObjectName("Frame1");
    m_frame1->setGeometry(twips(120, 3250, 7800, 1530));
    setBackground(m_frame1, kDesignBackground);
    trackMouse(m_frame1);
    // The 18 boxes carry the captions 2 to 19, nine to a row. Each box's x is 240 + 860 × column
    // twips; for example, i = 10 is column 1 at 1100 twips, about 73 pixels. Boxes 9 to 15 sit at
    // 650 twips and boxes 16 and 17 at 660.
    for (int i = 0; i < 18; ++i) {
        const int column = i % 9;
        const int top = i < 9 ? 300 : (i >= 16 ? 660 : 650);
        auto* box = new QCheckBox(QString::number(i + 2), m_frame1);
        box->setObjectName(QString("Check1_%1").arg(i));
        box->setGeometry(twips(240 + 860 * column, top, 550, 255));
        setBackground(box, kDesignBackground);
        trackMouse(box);
        // stateChanged fires also when Form_Load restores a box, and then Check1_Click writes the
        // same value back.
        connect(box, &QCheckBox::stateChanged, this, [this, i] { Check1_Click(i); });
        m_check1[static_cast<size_t>(i)] = box;
    }
    // The default text stands only until Form_Load reads the stored one. setText emits textChanged
    // too, so Text1_Change stores the loaded text again.
    m_text1 = new QLineEdit("2, 5, 6", m_frame1);
    m_text1->setObjectName("Text1");
    m_text1->setGeometry(twips(840, 1020, 5655, 345));
    m_text1->setAttribute(Qt::WA_NoMousePropagation);
    connect(m_text1, &QLineEdit::textChanged, this, &Form1::Text1_Change);
    // This button is made by hand because makeButton always parents to the window, while this one
    // belongs to the frame.
    auto* help10 = new QPushButton("Help", m_frame1);
    help10->setObjectName("PushButton10");
    help10->setFont(arialBold(11.25));
    help10->setGeometry(twips(6600, 1020, 960, 345));
    trackMouse(help10);
    m_buttons[10] = help10;
    m_label1 = new QLabel("More:", m_frame1);
    m_label1->setObjectName("Label1");
    m_label1->setGeometry(twips(240, 1080, 480, 225));
    m_label1->setAttribute(Qt::WA_NoMousePropagation);

    m_inputModel = new InputFileModel(this);
    m_listView1 = makeList("ListView1", twips(120, 615, 7800, 1575), kList1Tip);
    m_listView1->setModel(m_inputModel);
    // The filter on the view itself catches key presses such as Delete; the one on the viewport
    // catches the mouse and drops.
    m_listView1->installEventFilter(this);
    // Drops must be accepted by both the view and its viewport to arrive at all.
    m_listView1->setAcceptDrops(true);
    m_listView1->viewport()->setAcceptDrops(true);
    connect(m_listView1, &QTreeView::doubleClicked, this, &Form1::ListView1_DblClick);

    m_resultsModel = new ResultsModel(this);
    // A table rather than a tree: it lays out a million rows without visiting each of them.
    m_listView2 = new QTableView(this);
    m_listView2->setObjectName("ListView2");
    m_listView2->setGeometry(twips(120, 5415, 7800, 1935));
    m_listView2->setShowGrid(false);
    m_listView2->setWordWrap(false);
    m_listView2->setCornerButtonEnabled(false);
    m_listView2->verticalHeader()->hide();
    m_listView2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed row height, the font height plus 4, means the table never measures rows, which keeps
    // a million rows cheap.
    m_listView2->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 4);
    m_listView2->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_listView2->horizontalHeader()->setHighlightSections(false);
    m_listView2->horizontalHeader()->setStretchLastSection(false);
    m_listView2->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView2->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView2->setToolTip(kList2Tip);
    trackMouse(m_listView2->viewport());
    m_listView2->setModel(m_resultsModel);
    // The explorer opens from the results list's menu and from Ctrl+E; neither moves a control.
    m_listView2->setContextMenuPolicy(Qt::CustomContextMenu);
    // indexAt gives row −1 below the last row, and resultsMenu then disables the phrase entry. The
    // menu is deleted only after exec returns.
    connect(m_listView2, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = resultsMenu(m_listView2->indexAt(point).row());
        menu->exec(m_listView2->viewport()->mapToGlobal(point));
        menu->deleteLater();
    });
    auto* explore = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    explore->setObjectName("ExploreShortcut");
    connect(explore, &QShortcut::activated, this, [this] {
        // With nothing selected, the explorer opens without a phrase.
        const QModelIndexList selected = m_listView2->selectionModel()->selectedRows();
        openExplorer(selected.isEmpty() ? QString()
                                        : QString::fromStdString(
                                              m_resultsModel->row(selected.first().row()).phrase));
    });
    // The rows arrive in the counting order; a header click re-sorts on demand.
    m_listView2->horizontalHeader()->setSectionsClickable(true);
    m_listView2->horizontalHeader()->setSortIndicatorShown(false);
    connect(
        m_listView2->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
            QHeaderView* header = m_listView2->horizontalHeader();
            // A click sorts the clicked column ascending, except a second click on a column
            // already shown ascending, which sorts it descending. Example: clicks on column 2,
            // then 2, then 2 give ascending, descending, ascending; a click on column 1 after that
            // starts again at ascending.
            const Qt::SortOrder order = header->isSortIndicatorShown() &&
                                                header->sortIndicatorSection() == section &&
                                                header->sortIndicatorOrder() == Qt::AscendingOrder
                                            ? Qt::DescendingOrder
                                            : Qt::AscendingOrder;
            header->setSortIndicatorShown(true);
            header->setSortIndicator(section, order);
            m_resultsModel->sort(section, order);
        });
    connect(m_listView2, &QTableView::doubleClicked, this, &Form1::ListView2_DblClick);

    makeButton(1, "Add Excel File(s)", twips(120, 2280, 3840, 405));
    makeButton(4, "Add All Excel File(s) In Folder", twips(4080, 2280, 3840, 405));
    makeButton(3, "Clear List", twips(120, 2790, 3840, 405));
    makeButton(7, "Start Counting Phrases", twips(120, 4905, 7800, 405));
    makeButton(6, "Save Results As Text File", twips(120, 7440, 3840, 405));
    makeButton(2, "Save Results As Excel File", twips(4080, 7440, 3840, 405));
    makeButton(9, "Clear List", twips(4080, 7950, 3840, 405));
    makeButton(8, "Copy Results To Clipboard", twips(120, 7950, 3840, 405));
    makeButton(11, "Load Sample/Example Files", twips(4080, 2790, 3840, 405));

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName("ProgressBar1");
    m_progressBar1->setGeometry(twips(120, 8430, 7800, 405));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(true);
    m_progressBar1->setAlignment(Qt::AlignCenter);
    m_progressBar1->setAttribute(Qt::WA_NoMousePropagation);
    // The bar shows this caption until a run reports progress, and again after finishCounting.
    setProgressText("Progress Bar");

    connect(m_buttons[1], &QPushButton::clicked, this, &Form1::PushButton1_Click);
    connect(m_buttons[2], &QPushButton::clicked, this, &Form1::PushButton2_Click);
    connect(m_buttons[3], &QPushButton::clicked, this, &Form1::PushButton3_Click);
    connect(m_buttons[4], &QPushButton::clicked, this, &Form1::PushButton4_Click);
    connect(m_buttons[5], &QPushButton::clicked, this, &Form1::PushButton5_Click);
    connect(m_buttons[6], &QPushButton::clicked, this, &Form1::PushButton6_Click);
    connect(m_buttons[7], &QPushButton::clicked, this, &Form1::PushButton7_Click);
    connect(m_buttons[8], &QPushButton::clicked, this, &Form1::PushButton8_Click);
    connect(m_buttons[9], &QPushButton::clicked, this, &Form1::PushButton9_Click);
    connect(m_buttons[10], &QPushButton::clicked, this, &Form1::PushButton10_Click);
    connect(m_buttons[11], &QPushButton::clicked, this, &Form1::PushButton11_Click);

    // The controls that come with a pointer of their own (the I-beam of the "More:" box).
    for (QWidget* widget : findChildren<QWidget*>()) {
        // Gathered after every control exists, so applyPointer can hand back these pointers when
        // it returns to the default.
        if (widget->testAttribute(Qt::WA_SetCursor))
            m_ownCursors.emplace_back(widget, widget->cursor());
    }
}

// ---- start-up ----

bool Form1::Form_Load() {
    // Each step is numbered so a failure report tells where it arose. The return value comes from
    // the last step only, and main() ends the program with code 1 when it is false.
    Procedure run("Form_Load", m_reporter);
    run.step(100, [&] { ApplySkin(); });
    const QString handPath = m_programFolder + "/HAND-M.CUR";
    // The hand pointer is loaded only when its file is there; without it, applyPointer uses Qt's
    // pointing hand.
    if (run.test(104, [&] { return pathExists(handPath); })) {
        run.step(106, [&] { loadPointerImage(handPath); });
    }
    // Sample files are recorded only while the "Snapshot" setting is still empty.
    if (run.test(108, [&] { return m_desktop.settings.read("Snapshot", "").isEmpty(); })) {
        recordSampleFiles();
    }
    run.step(126, [&] {
        setWindowTitle(kProductName);
        const QString icon = m_programFolder + "/kestrium.png";
        if (pathExists(icon)) setWindowIcon(QIcon(icon));
        setApplicationTitle();
    });
    run.step(128, [&] { m_inputModel->addColumn("Excel File(s)"); });
    run.step(130, [&] { m_listView1->setColumnWidth(0, px(7000)); });
    run.step(132, [&] { m_resultsModel->addColumn("Results"); });
    run.step(134, [&] { m_listView2->setColumnWidth(0, px(3500)); });
    run.step(136, [&] { m_resultsModel->addColumn(" Word Count"); });
    run.step(138, [&] { m_listView2->setColumnWidth(1, px(1700)); });
    run.step(140, [&] { m_resultsModel->addColumn("Frequency"); });
    run.step(142, [&] { m_listView2->setColumnWidth(2, px(1700)); });
    // Each box's stored value maps 0 to unticked, 1 to ticked and 2 to partial. "1.5" rounds to 2
    // (partial), "2.5" to 2, "-0.4" to 0, an empty value to 0, and "40000" fails as an overflow.
    // Values from −32768 to 32767 other than 0 to 2 fail as invalid, and the box keeps its state.
    for (int i = 0; i < 18; ++i) {
        run.step(154, [&] {
            const QString stored = m_desktop.settings.read(QString("Phrases%1").arg(i));
            const double number = std::nearbyint(leadingNumber(stored));  // halves to even
            if (number < -32768 || number > 32767) throw Failure("Overflow");
            if (number < 0 || number > 2) {
                throw Failure(QString("Invalid property value: %1 is not a check box value")
                                  .arg(static_cast<int>(number)));
            }
            const int value = static_cast<int>(number);
            m_check1[static_cast<size_t>(i)]->setCheckState(
                value == 0 ? Qt::Unchecked : (value == 1 ? Qt::Checked : Qt::PartiallyChecked));
        });
    }
    // Restoring the text fires Text1_Change, which writes the same text back.
    run.step(158, [&] { m_text1->setText(m_desktop.settings.read("Text1", "")); });
    bool starts = true;
    run.step(160, [&] { starts = EnsureSpreadsheetAppStarts(); });
    return starts;
}

// Nothing changes unless the file exists. The colours move to the platform's button colour before
// the style sheet is read, so they stay even when the read fails and throws.
void Form1::ApplySkin() {
    const QString path = m_programFolder + "/x/o.cjs";
    if (!QFileInfo(path).isFile()) return;
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    setBackground(this, buttonFace);
    setBackground(m_frame1, buttonFace);
    for (QCheckBox* box : m_check1) setBackground(box, buttonFace);
    setBackground(m_label1, buttonFace);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw Failure("cannot read the skin file '" + path + "': " + file.errorString());
    }
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

// A picture that cannot be read throws, and the pointer flag stays off. The hot spot comes from
// the file's header, not from the image.
void Form1::loadPointerImage(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        throw Failure("Invalid picture: '" + path + "' (" + reader.errorString() + ")");
    }
    const QPoint hot = curHotSpot(path);
    m_customCursor = QCursor(QPixmap::fromImage(image), hot.x(), hot.y());
    m_hasCustomCursor = true;
}

// The check is made for the engine chosen in the settings. On failure the five paragraphs are
// joined with blank lines into one message, and false makes Form_Load fail.
bool Form1::EnsureSpreadsheetAppStarts() {
    if (m_desktop.spreadsheet.available(engineSetting(m_desktop.settings))) return true;
    m_desktop.messages.information(QStringList{
        "Error 842001. A normal instance of Excel could not be created.",
        "1. Please make sure Excel is installed on this computer.",
        "2. Please open Excel normally and make sure a blank spreadsheet opens immediately "
        "without any interrupting window (such as an Excel file recovery window).",
        "3. Please make sure that when you double-click on a XLS or XLSX file that Excel "
        "opens normally without any interrupting messages.",
        "4. All versions of Excel are supported by this software except for the rare Excel "
        "Starter and Student editions."}
                                       .join("\r\n\r\n"));
    return false;
}

// True means the run must stop. With the office engine, the question is asked whenever the
// application is running. Otherwise it is asked only when some input file needs that engine.
bool Form1::WarnIfExcelRunning() {
    // Driving the office application for a run conflicts with one the user has open; the built-in
    // readers drive nothing, so the question is only for a run that uses the office engine.
    if (!m_desktop.spreadsheet.running()) return false;
    if (engineSetting(m_desktop.settings) != sheets::Engine::Office) {
        const std::vector<std::filesystem::path> files = inputFiles();
        if (std::none_of(files.begin(), files.end(), [&](const std::filesystem::path& file) {
                return m_desktop.spreadsheet.needsOfficeEngine(file);
            })) {
            return false;
        }
    }
    const QString text =
        QString("Excel may be open. It is recommended that you close Excel first.") + "\r" +
        "Use Ctrl+Alt+Del > Task Manager > EXCEL.EXE if necessary." + "\r\n\r\n" +
        "Would you like to proceed anyway?";
    // A yes to proceed gives false, so the run goes on.
    return !m_desktop.messages.question(text);
}

// ---- settings written through ----

void Form1::Check1_Click(int index) {
    Procedure run("Check1_Click", m_reporter);
    // The mapping mirrors Form_Load's: ticked 1, partial 2, unticked 0.
    run.step(100, [&] {
        const Qt::CheckState state = m_check1[static_cast<size_t>(index)]->checkState();
        const int value = state == Qt::Checked ? 1 : (state == Qt::PartiallyChecked ? 2 : 0);
        m_desktop.settings.write(QString("Phrases%1").arg(index), QString::number(value));
    });
}

void Form1::Text1_Change() {
    Procedure run("Text1_Change", m_reporter);
    run.step(100, [&] { m_desktop.settings.write("Text1", m_text1->text()); });
}

// ---- help ----

void Form1::PushButton5_Click() {
    Procedure run("PushButton5_Click", m_reporter);
    run.step(100, [&] {
        m_desktop.messages.information(
            "For your information: This software considers \"low-budget job\" to be a two word "
            "phrase.");
    });
}

void Form1::PushButton10_Click() {
    Procedure run("PushButton10_Click", m_reporter);
    run.step(100, [&] {
        m_desktop.messages.information(
            "You can list additional numbers separated by comma or space such as: 20, 21, 22, 23");
    });
}

// ---- the counting run ----

void Form1::PushButton7_Click() {
    // The flag is set before anything else, and every early return below calls endCounting to
    // clear it and allow the explorer's recount again.
    if (m_countingInProgress) return;  // step 100: a run is under way
    auto run = std::make_shared<Procedure>("PushButton7_Click", m_reporter);
    run->step(102, [&] { m_countingInProgress = true; });
    // One count at a time: the main list is the explorer's too.
    if (m_explorer) {
        m_explorer->cancelRecount();
        m_explorer->setRecountAllowed(false);
    }
    if (run->test(104, [&] { return WarnIfExcelRunning(); })) {
        endCounting();
        return;
    }
    if (run->test(106, [&] { return m_inputModel->rowCount() == 0; })) {
        run->step(330, [&] { m_desktop.messages.information("No files added."); });
        endCounting();
        return;
    }
    PhraseLengthSet lengths;
    std::vector<LengthEntryError> badEntries;
    // The captions of ticked boxes are passed as text together with the "More:" box. Partial boxes
    // are left out.
    run->step(114, [&] {
        std::vector<std::string> ticked;
        for (const QCheckBox* box : m_check1) {
            if (box->checkState() == Qt::Checked) ticked.push_back(box->text().toStdString());
        }
        lengths = buildPhraseLengthSet(ticked, m_text1->text().toStdString(), &badEntries);
    });
    // Each bad entry is reported on its own, and the run goes on with whatever lengths were valid.
    for (const LengthEntryError& bad : badEntries) {
        run->fail(142, QString::fromStdString(bad.message()));
    }
    if (run->test(146, [&] { return lengths.empty(); })) {
        run->step(326, [&] { setMousePointer(kPointerDefault); });
        run->step(328, [&] {
            m_desktop.messages.information("You forgot to select a number of phrases.");
        });
        endCounting();
        return;
    }
    // The old results go before the new run starts, so the list stays empty while it counts.
    run->step(148, [&] { m_resultsModel->clear(); });
    CountingRun::Input input;
    run->step(156, [&] {
        // The rows as they stand now: later changes of the list do not reach this run.
        input.files = inputFiles();
        input.lengths = lengths.countedLengths();
        input.engine = engineSetting(m_desktop.settings);
        input.threads = m_countingThreads;
        // The run's inputs are kept here and become m_counted only when the run ends, so the
        // explorer never sees a count that is still under way.
        m_counting = ExplorerCount{nullptr,      input.files,   input.lengths,
                                   input.engine, input.threads, Punctuation::Keep};
    });
    run->step(160, [&] { setMousePointer(kPointerBusy); });
    // Set just before start: the listener reads it, and finishCounting ignores results once
    // closeEvent or endCounting has reset it.
    m_runProcedure = std::move(run);
    m_run->start(std::move(input));
}

std::vector<std::filesystem::path> Form1::inputFiles() const {
    std::vector<std::filesystem::path> files;
    for (const std::string& name : m_inputModel->fileNames()) files.emplace_back(name);
    return files;
}

// The local copy keeps the Procedure alive through endCounting, which resets m_runProcedure while
// this call still uses it.
void Form1::finishCounting(std::vector<ResultRow>& rows) {
    const std::shared_ptr<Procedure> keep = m_runProcedure;
    if (!keep) return;
    Procedure& run = *keep;
    run.step(298, [&] {
        // Shows the last index twice: 500 rows show "Processing Row: 499 of 499". No rows leave
        // the text unchanged.
        const qsizetype last = static_cast<qsizetype>(rows.size()) - 1;
        if (last >= 0) {
            setProgressText("Processing Row: " + QString::number(last) + " of " +
                            QString::number(last));
        }
    });
    run.step(310, [&] {
        m_counted = std::move(m_counting);
        // The shared copy for the explorer must be made before the rows are moved into the model,
        // which leaves them empty.
        m_counted.rows = std::make_shared<const std::vector<ResultRow>>(rows);
        m_hasCounted = true;
        m_resultsModel->setRows(std::move(rows));
        if (m_explorer) m_explorer->setCount(m_counted);
        // The rows come in the counting order, which no column's sort arrow describes.
        m_listView2->horizontalHeader()->setSortIndicatorShown(false);
    });
    run.step(318, [&] { setProgressValue(0); });
    run.step(320, [&] { setProgressText("Progress Bar"); });
    run.step(322, [&] { setMousePointer(kPointerDefault); });
    run.step(324, [&] { m_desktop.messages.information("Done."); });
    endCounting();
}

// The caller owns the menu. A row out of range gives no phrase and disables "Show Where".
QMenu* Form1::resultsMenu(int row) {
    auto* menu = new QMenu(this);
    menu->setObjectName("ResultsMenu");
    const QString phrase = row >= 0 && row < m_resultsModel->resultCount()
                               ? QString::fromStdString(m_resultsModel->row(row).phrase)
                               : QString();
    menu->addAction("Explore Phrases\u2026", this, [this] { openExplorer(); });
    QAction* where = menu->addAction("Show Where This Phrase Occurs\u2026", this,
                                     [this, phrase] { openExplorer(phrase); });
    where->setEnabled(!phrase.isEmpty());
    return menu;
}

// Without a finished count, only a message appears. The explorer is made once and reused;
// recounting is allowed only while no run is under way.
PhraseExplorer* Form1::openExplorer(const QString& phrase) {
    if (!m_hasCounted) {
        m_desktop.messages.information(
            "There are no phrases to explore yet: count the phrases of some files first.");
        return nullptr;
    }
    if (!m_explorer) {
        m_explorer = new PhraseExplorer(m_desktop, m_counted, this);
        m_explorer->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_explorer, &PhraseExplorer::recounted, this, &Form1::showRecount);
    }
    m_explorer->setRecountAllowed(!m_countingInProgress);
    m_explorer->show();
    m_explorer->raise();
    m_explorer->activateWindow();
    if (!phrase.isEmpty()) m_explorer->showWhere(phrase);
    return m_explorer;
}

void Form1::showRecount(const ExplorerCount& count) {
    // The main list shows what the explorer counted, as after a run of its own.
    m_counted = count;
    // The rows are copied, so the count's shared rows stay as the explorer left them.
    m_resultsModel->setRows(std::vector<ResultRow>(*count.rows));
    m_listView2->horizontalHeader()->setSortIndicatorShown(false);
}

void Form1::endCounting() {
    // Step 332.
    m_countingInProgress = false;
    // Resetting this makes a late finishCounting return at once.
    m_runProcedure.reset();
    if (m_explorer) m_explorer->setRecountAllowed(true);
    emit countingFinished();
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing ends the program at once, also during a run or a folder collection: the workers
    // stop where they are, and a collection so stopped hands back nothing.
    m_run->cancel();
    m_fileListTasks->cancel();
    m_countingInProgress = false;
    m_runProcedure.reset();
    event->accept();
}

// ---- the lists ----

void Form1::appendInputPaths(const QStringList& paths) {
    m_inputModel->appendInputPaths(paths);
}

void Form1::PushButton3_Click() {
    Procedure run("PushButton3_Click", m_reporter);
    run.step(100, [&] {
        // Not while the busy pointer shows, which also guards a run in progress.
        if (m_mousePointer != kPointerBusy) m_inputModel->clear();
    });
}

void Form1::ListView1_DblClick() {
    Procedure run("ListView1_DblClick", m_reporter);
    run.step(100, [&] {
        // Only the first selected row goes. Nothing happens while busy or when the list is empty.
        if (m_mousePointer == kPointerBusy || m_inputModel->rowCount() == 0) return;
        const QModelIndexList selected = m_listView1->selectionModel()->selectedRows();
        if (selected.isEmpty()) return;
        m_inputModel->removePath(selected.first().row());
    });
}

void Form1::ListView1_KeyDown(int key) {
    // Delete does what a double-click does.
    if (key == Qt::Key_Delete) ListView1_DblClick();
}

void Form1::ListView2_DblClick() {
    Procedure run("ListView2_DblClick", m_reporter);
    run.step(100, [&] {
        if (m_mousePointer == kPointerBusy || m_resultsModel->resultCount() == 0) return;
        const QModelIndexList selected = m_listView2->selectionModel()->selectedRows();
        // Without a selected row there is nothing to remove.
        if (selected.isEmpty()) return;
        // Removal goes through the model, which tracks ticks and positions by row.
        m_resultsModel->removeResultRow(selected.first().row());
    });
}

void Form1::PushButton9_Click() {
    Procedure run("PushButton9_Click", m_reporter);
    run.step(100, [&] { m_resultsModel->clear(); });
}

// ---- progress and pointer ----

void Form1::setProgressText(const QString& text) {
    m_progressText = text;
    // The bar's format treats "%" as a placeholder.
    QString format = text;
    // "50% done" becomes "50%% done" and shows as written.
    format.replace("%", "%%");
    m_progressBar1->setFormat(format);
}

void Form1::setProgressValue(int value) {
    // Values outside 0 to 100 are held at the ends: 120 shows 100.
    m_progressBar1->setValue(std::clamp(value, 0, 100));
}

void Form1::setMousePointer(int kind) {
    // Setting the same kind again is a no-op, so repeated mouse moves do not walk every widget.
    if (kind == m_mousePointer) return;
    m_mousePointer = kind;
    applyPointer();
}

void Form1::applyPointer() {
    // Any kind but the default shows over the whole window, its controls included.
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.append(this);
    if (m_mousePointer == kPointerDefault) {
        // Each control shows its own pointer again.
        for (QWidget* w : widgets) w->unsetCursor();
        // Widgets deleted since they were recorded are skipped.
        for (const auto& [widget, cursor] : m_ownCursors) {
            if (widget) widget->setCursor(cursor);
        }
        return;
    }
    QCursor cursor(Qt::ArrowCursor);
    if (m_mousePointer == kPointerBusy) cursor = QCursor(Qt::WaitCursor);
    if (m_mousePointer == kPointerCustom) {
        // Without the hand image, Qt's own pointing hand stands in.
        cursor = m_hasCustomCursor ? m_customCursor : QCursor(Qt::PointingHandCursor);
    }
    for (QWidget* w : widgets) w->setCursor(cursor);
}

void Form1::buttonMouseMove() {
    // Buttons show the hand, and surfaces the default pointer, unless a long operation has set the
    // busy pointer, which only setMousePointer calls elsewhere clear.
    if (m_mousePointer != kPointerBusy) setMousePointer(kPointerCustom);
}

void Form1::surfaceMouseMove() {
    if (m_mousePointer != kPointerBusy) setMousePointer(kPointerDefault);
}

void Form1::mouseMoveEvent(QMouseEvent* event) {
    surfaceMouseMove();
    QWidget::mouseMoveEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    // Events reach the filter while the controls are still being made.
    if (!m_listView1 || !m_listView2) return QWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::Enter) {
        if (qobject_cast<QPushButton*>(watched)) {
            buttonMouseMove();
        } else if (watched == m_frame1 || watched == m_listView1->viewport() ||
                   watched == m_listView2->viewport() || qobject_cast<QCheckBox*>(watched)) {
            surfaceMouseMove();
        }
    } else if (type == QEvent::KeyPress && watched == m_listView1) {
        ListView1_KeyDown(static_cast<QKeyEvent*>(event)->key());
    }
    // The input list's drops and row dragging (form1_file_list.cpp).
    if (watched == m_listView1->viewport() && listView1ViewportEvent(event)) return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestrium::app
