// The desktop's workbook viewer: LibreOffice or the desktop's default application, started
// through the platform's one process wrapper.
#include "workbook_viewer.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "platform/process.h"

namespace kestrium::app {
namespace {

class SystemProgramLauncher : public ProgramLauncher {
public:
    std::optional<std::filesystem::path> findProgram(std::string_view name) const override {
        return platform::findProgram(name);
    }

    Started start(const std::vector<std::string>& argv, double waitSeconds) override {
        // Its own session, so the program outlives us and our terminal.
        platform::ProcessOptions options;
        options.ownSession = true;
        options.wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(std::max(0.0, waitSeconds)));
        options.atWaitEnd = platform::AtWaitEnd::LeaveRunning;
        const platform::ProcessResult result = platform::runProcess(argv, options);
        return {result.startError, result.exitStatus};
    }
};

// How long a started viewer is watched for a failure. LibreOffice without its desktop part
// ends with status 1 once it has loaded (seconds on a busy computer) instead of showing the file;
// one that shows it is still running then, or has handed the file to a running instance and ended
// with 0.
constexpr double kOfficeWaitSeconds = 6.0;
// xdg-open ends at once when the desktop hands the file on, and says by its exit status when no
// application takes the file. Some desktops run the application in its place instead: then it is
// still running when the wait is over, and the file is shown.
constexpr double kOpenerWaitSeconds = 3.0;

// Whether a started program, watched for a while, came to anything but a failure.
bool endedWell(const ProgramLauncher::Started& started) {
    return !started.exitStatus || *started.exitStatus == 0;
}

class DesktopWorkbookViewer : public WorkbookViewer {
public:
    explicit DesktopWorkbookViewer(std::unique_ptr<ProgramLauncher> launcher)
        : m_launcher(std::move(launcher)) {}

    bool available() const override { return office() || m_launcher->findProgram("xdg-open"); }

    ShowResult show(const std::filesystem::path& file) override {
        // An absolute path cannot be taken for an option, whatever the file is called.
        std::error_code ec;
        std::filesystem::path absolute = std::filesystem::absolute(file, ec);
        if (ec) absolute = file;

        if (const auto program = office()) {
            const auto started = m_launcher->start(
                {program->string(), "--calc", "-n", absolute.string()}, kOfficeWaitSeconds);
            if (started.error != 0) {
                return {ShowOutcome::Failed, "cannot start LibreOffice: " +
                                                 std::generic_category().message(started.error)};
            }
            if (endedWell(started)) return {ShowOutcome::Shown, {}};
        }
        if (const auto opener = m_launcher->findProgram("xdg-open")) {
            const auto started =
                m_launcher->start({opener->string(), absolute.string()}, kOpenerWaitSeconds);
            if (started.error != 0) {
                return {ShowOutcome::Failed,
                        "cannot start xdg-open: " + std::generic_category().message(started.error)};
            }
            if (endedWell(started)) return {ShowOutcome::Shown, {}};
        }
        return {ShowOutcome::NoViewer, {}};
    }

private:
    std::optional<std::filesystem::path> office() const {
        if (auto program = m_launcher->findProgram("soffice")) return program;
        return m_launcher->findProgram("libreoffice");
    }

    std::unique_ptr<ProgramLauncher> m_launcher;
};

}  // namespace

std::unique_ptr<ProgramLauncher> systemProgramLauncher() {
    return std::make_unique<SystemProgramLauncher>();
}

std::unique_ptr<WorkbookViewer> desktopWorkbookViewer(std::unique_ptr<ProgramLauncher> launcher) {
    return std::make_unique<DesktopWorkbookViewer>(std::move(launcher));
}

}  // namespace kestrium::app
