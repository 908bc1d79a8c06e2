// The error report's text and the step-runner's reporting.
#include "procedure.h"

#include <new>

namespace kestrium::app {

// The handler's name is placed between a fixed prefix and a trailing space, so errorReportText can
// follow it directly with "at line".
QString locationText(const QString& handler) {
    return "in Lumbrel2021/08/31.Form1." + handler + " ";
}

QString errorReportText(const QString& description, const QString& location, int step,
                        const QString& supportEmail) {
    return description + "\r\n" + location + "at line " + QString::number(step) + "\r\r" +
           "Please email screenshot of this message to " + supportEmail;
}

void Procedure::fail(int number, const QString& description) {
    // The step is recorded before the box opens, so currentStep() names the failing step even for
    // failures found outside step() or test().
    m_step = number;
    m_reporter.messages.error(
        errorReportText(description, m_location, m_step, m_reporter.supportEmail),
        kErrorReportTitle);
}

void Procedure::report(std::exception_ptr failure) {
    QString description;
    try {
        // Rethrowing is how an exception_ptr is inspected; bad_alloc is caught before
        // std::exception because it derives from it.
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        description = "Out of memory";
    } catch (const std::exception& e) {
        description = QString::fromUtf8(e.what());
    } catch (...) {
        description = "Unexpected failure";
    }
    // The step is the one that step() or test() entered before its body failed.
    fail(m_step, description);
}

}  // namespace kestrium::app
