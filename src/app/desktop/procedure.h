// The error report shared by every handler of the window, and the step-runner that raises it.
//
// A handler is a list of numbered steps. A step that fails shows one "Application Error" box
// naming the failure, the handler and the step, waits for OK, and the handler goes on with its
// next step; a failing condition test counts as passed. Nothing of the failure reaches the
// handler's caller.
#pragma once

#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/desktop/desktop.h"

namespace kestrium::app {

inline constexpr const char* kErrorReportTitle = "Application Error";

// A failure the window itself detects, worded for the report.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& description) : std::runtime_error(description.toStdString()) {}
};

// "in Lumbrel2021/08/31.Form1.<handler> " for a handler of the main window.
QString locationText(const QString& handler);
// The whole text of the report box.
QString errorReportText(const QString& description, const QString& location, int step,
                        const QString& supportEmail);

// Where reports go: the message boxes and the support address named in them.
struct ErrorReporter {
    MessageBoxes& messages;
    QString supportEmail;
};

class Procedure {
public:
    // `handler`: the handler's name as reports show it, e.g. "PushButton7_Click".
    Procedure(const QString& handler, const ErrorReporter& reporter)
        : m_location(locationText(handler)), m_reporter(reporter) {}

    // Enters step `number` and runs `body`. A failure is reported; returns whether it succeeded.
    template <typename Body>
    bool step(int number, Body&& body) {
        m_step = number;
        try {
            body();
            return true;
        } catch (...) {
            report(std::current_exception());
            return false;
        }
    }

    // Enters step `number` and evaluates `condition`. A failure is reported and counts as true,
    // so the statements the test guards run next.
    template <typename Condition>
    bool test(int number, Condition&& condition) {
        m_step = number;
        try {
            return static_cast<bool>(condition());
        } catch (...) {
            report(std::current_exception());
            return true;
        }
    }

    // Reports a failure found outside a step body (for example one a worker thread met).
    void fail(int number, const QString& description);

    int currentStep() const { return m_step; }
    const QString& location() const { return m_location; }

private:
    void report(std::exception_ptr failure);

    QString m_location;
    const ErrorReporter& m_reporter;
    int m_step = 0;
};

}  // namespace kestrium::app
