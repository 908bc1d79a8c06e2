// The longest gap between the ticks of a 10 ms timer on the window's thread: how long the event
// loop stalled while the probes' work ran. Shared by the stall probes (not tests: they print).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace kestrium::app::testing {

class StallMeter {
public:
    StallMeter() {
        m_ticker.setInterval(10);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            if (now - m_last > m_worst) {
                m_worst = now - m_last;
                m_worstAt = now;
            }
            m_last = now;
        });
    }

    void start() {
        m_clock.start();
        m_ticker.start();
    }
    // Milliseconds since start().
    qint64 elapsed() const { return m_clock.elapsed(); }
    qint64 worst() const { return m_worst; }
    // When the longest stall ended, in milliseconds since start().
    qint64 worstAt() const { return m_worstAt; }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_worstAt = 0;
};

}  // namespace kestrium::app::testing
