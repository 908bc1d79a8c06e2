// Which programs the desktop workbook viewer starts, in turn when one fails, and the system
// launcher it uses by default.
#include "app/desktop/workbook_viewer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

namespace kestrium::app {
namespace {

// Records what would be started, and answers with scripted results.
class FakeLauncher : public ProgramLauncher {
public:
    // Programs findProgram knows, keyed by the name it is asked for; a name missing here counts as
    // not installed.
    std::map<std::string, std::string> programs;  // name -> full path
    // A path with no entry here gets a default Started, which the viewer reads as a program still
    // running when its wait ends.
    std::map<std::string, Started> answers;       // full path -> answer; else still running
    // Both pointers lead to vectors owned by the test, so calls can be read back after the
    // launcher has been moved into the viewer; start needs both to be set.
    std::vector<std::vector<std::string>>* started = nullptr;
    std::vector<double>* waits = nullptr;

    std::optional<std::filesystem::path> findProgram(std::string_view name) const override {
        const auto it = programs.find(std::string(name));
        if (it == programs.end()) return std::nullopt;
        return std::filesystem::path(it->second);
    }
    // Records the argv and the wait, then answers by argv[0], the full path findProgram gave the
    // viewer.
    Started start(const std::vector<std::string>& argv, double waitSeconds) override {
        started->push_back(argv);
        waits->push_back(waitSeconds);
        // at(0) throws on an empty argv instead of reading past its end.
        const auto it = answers.find(argv.at(0));
        return it == answers.end() ? Started{} : it->second;
    }
};

using Argv = std::vector<std::string>;
// The argv expected for soffice: the calc option, -n, and the absolute workbook path last.
const Argv kOffice = {"/usr/bin/soffice", "--calc", "-n", "/tmp/private/results.xlsx"};
const Argv kOpener = {"/usr/bin/xdg-open", "/tmp/private/results.xlsx"};
const std::map<std::string, std::string> kBoth = {{"soffice", "/usr/bin/soffice"},
                                                  {"xdg-open", "/usr/bin/xdg-open"}};
// What a program did within its wait: ended with this status (nothing: still running).
ProgramLauncher::Started ended(int status) {
    // Error 0 with an exit status means the program started and ended within its wait; for
    // example, ended(1) is {0, 1}.
    return {0, status};
}

// One table row: which programs are installed, how each one answers, and the availability,
// outcome, message and programs started, in order, that the viewer must give.
struct ViewerCase {
    const char* name;
    std::map<std::string, std::string> programs;
    std::map<std::string, ProgramLauncher::Started> answers;
    bool available;
    ShowOutcome outcome;
    std::vector<Argv> started;  // in order
    std::string message;
};

class DesktopWorkbookViewerCases : public ::testing::TestWithParam<ViewerCase> {};

TEST_P(DesktopWorkbookViewerCases, StartsTheRightPrograms) {
    const ViewerCase& c = GetParam();
    std::vector<std::vector<std::string>> started;
    std::vector<double> waits;
    auto launcher = std::make_unique<FakeLauncher>();
    launcher->programs = c.programs;
    launcher->answers = c.answers;
    launcher->started = &started;
    launcher->waits = &waits;
    // The viewer owns the launcher from here on. started and waits are declared before viewer, so
    // they outlive it.
    auto viewer = desktopWorkbookViewer(std::move(launcher));

    // available is checked before show; every case that has at least one known program expects
    // true.
    EXPECT_EQ(viewer->available(), c.available);
    const ShowResult result = viewer->show("/tmp/private/results.xlsx");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(started, c.started);
    // Every program is watched for a while, so that a failure is seen.
    for (const double wait : waits) EXPECT_GT(wait, 0.0);
}

// The cases trace the fallback. soffice, or libreoffice under that name, is tried first. Still
// running, or ending with 0, counts as Shown. A non-zero status moves on to xdg-open when it is
// present. A start error gives Failed with the system's error text. A non-zero status from every
// program tried, or no program at all, gives NoViewer. The last argument names each instance after
// its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopWorkbookViewerCases,
    ::testing::Values(
        ViewerCase{
            "LibreOfficeOpensItAsANewDocument", kBoth, {}, true, ShowOutcome::Shown, {kOffice}, ""},
        ViewerCase{"LibreOfficeHandsItToItsRunningInstance",
                   kBoth,
                   {{"/usr/bin/soffice", ended(0)}},
                   true,
                   ShowOutcome::Shown,
                   {kOffice},
                   ""},
        ViewerCase{"LibreOfficeUnderItsOtherName",
                   {{"libreoffice", "/opt/lo/libreoffice"}},
                   {},
                   true,
                   ShowOutcome::Shown,
                   {{"/opt/lo/libreoffice", "--calc", "-n", "/tmp/private/results.xlsx"}},
                   ""},
        ViewerCase{"LibreOfficeFailsToStart",
                   {{"soffice", "/usr/bin/soffice"}},
                   {{"/usr/bin/soffice", {ENOEXEC, std::nullopt}}},
                   true,
                   ShowOutcome::Failed,
                   {kOffice},
                   "cannot start LibreOffice: Exec format error"},
        // LibreOffice without its desktop part ends at once with status 1.
        ViewerCase{"LibreOfficeShowsNothingSoTheDesktopDefaultDoes",
                   kBoth,
                   {{"/usr/bin/soffice", ended(1)}},
                   true,
                   ShowOutcome::Shown,
                   {kOffice, kOpener},
                   ""},
        ViewerCase{"LibreOfficeShowsNothingNorDoesTheDesktop",
                   kBoth,
                   {{"/usr/bin/soffice", ended(1)}, {"/usr/bin/xdg-open", ended(3)}},
                   true,
                   ShowOutcome::NoViewer,
                   {kOffice, kOpener},
                   ""},
        ViewerCase{"LibreOfficeShowsNothingAndTheDesktopHasNoOpener",
                   {{"soffice", "/usr/bin/soffice"}},
                   {{"/usr/bin/soffice", ended(81)}},
                   true,
                   ShowOutcome::NoViewer,
                   {kOffice},
                   ""},
        ViewerCase{"DesktopDefaultApplication",
                   {{"xdg-open", "/usr/bin/xdg-open"}},
                   {{"/usr/bin/xdg-open", ended(0)}},
                   true,
                   ShowOutcome::Shown,
                   {kOpener},
                   ""},
        ViewerCase{"DesktopHasNoApplicationForWorkbooks",
                   {{"xdg-open", "/usr/bin/xdg-open"}},
                   {{"/usr/bin/xdg-open", ended(3)}},
                   true,
                   ShowOutcome::NoViewer,
                   {kOpener},
                   ""},
        ViewerCase{"NothingInstalled", {}, {}, false, ShowOutcome::NoViewer, {}, ""}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return info.param.name; });

// A file named "-n.xlsx" is handed over as an absolute path, so the program cannot take it for its
// -n option.
TEST(DesktopWorkbookViewer, GivesTheProgramAnAbsolutePath) {
    std::vector<std::vector<std::string>> started;
    std::vector<double> waits;
    auto launcher = std::make_unique<FakeLauncher>();
    launcher->programs = {{"soffice", "/usr/bin/soffice"}};
    launcher->started = &started;
    launcher->waits = &waits;
    auto viewer = desktopWorkbookViewer(std::move(launcher));
    viewer->show("-n.xlsx");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].back(), (std::filesystem::current_path() / "-n.xlsx").string());
}

// Runs the real launcher on the true and false programs found in PATH. A path that does not exist
// comes back as ENOENT in error, not as an exit status.
TEST(SystemProgramLauncher, FindsProgramsInPathAndReportsExitStatus) {
    auto launcher = systemProgramLauncher();
    const auto truth = launcher->findProgram("true");
    const auto falsity = launcher->findProgram("false");
    ASSERT_TRUE(truth && falsity);
    EXPECT_FALSE(launcher->findProgram("no-such-program-kestrium"));
    EXPECT_EQ(launcher->start({truth->string()}, 10).exitStatus, 0);
    EXPECT_EQ(launcher->start({falsity->string()}, 10).exitStatus, 1);
    EXPECT_EQ(launcher->start({"/nonexistent/program"}, 10).error, ENOENT);
}

}  // namespace
}  // namespace kestrium::app
