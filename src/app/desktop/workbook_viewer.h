// Showing the results workbook to the user as a new, unsaved document in a spreadsheet
// application: the window holds a WorkbookViewer, so that its tests can use one that starts
// nothing; the desktop's viewer reaches programs through a ProgramLauncher, which its own tests
// fake.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrium::app {

// What showing a workbook came to.
enum class ShowOutcome {
    Shown,     // handed to an application (which opens it on its own time)
    NoViewer,  // nothing on this computer can show a workbook
    Failed,    // an application was found but could not be started; see the message
};

struct ShowResult {
    ShowOutcome outcome = ShowOutcome::Shown;
    std::string message;  // for Failed: what went wrong, worded for the user
};

// Shows a workbook file as a new, unsaved document.
class WorkbookViewer {
public:
    virtual ~WorkbookViewer() = default;
    // Whether something on this computer can show a workbook.
    virtual bool available() const = 0;
    // The file must stay in place until the application has read it.
    virtual ShowResult show(const std::filesystem::path& file) = 0;
};

// How a program is found and started; the desktop viewer's only contact with the system.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // The full path of an executable found in PATH, or nothing.
    virtual std::optional<std::filesystem::path> findProgram(std::string_view name) const = 0;

    struct Started {
        int error = 0;                  // errno when the program could not be started, else 0
        std::optional<int> exitStatus;  // when waited for and it ended within the wait
    };
    // Starts `argv` (argv[0] a full path) detached from this process, never through a shell. With
    // `waitSeconds` > 0, waits that long for it to end and reports its exit status.
    virtual Started start(const std::vector<std::string>& argv, double waitSeconds) = 0;
};

std::unique_ptr<ProgramLauncher> systemProgramLauncher();

// LibreOffice when installed ("soffice --calc -n FILE": the file is opened as a template, so the
// user gets an untitled copy), otherwise the desktop's default application for the file (xdg-open).
// A program that ends with a failure status within a few seconds has shown nothing (LibreOffice
// without its desktop part does so): the next one is tried, and NoViewer follows the last.
std::unique_ptr<WorkbookViewer> desktopWorkbookViewer(
    std::unique_ptr<ProgramLauncher> launcher = systemProgramLauncher());

}  // namespace kestrium::app
