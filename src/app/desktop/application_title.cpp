// The application title, shortened from the product name.
#include "application_title.h"

namespace kestrium::app {
namespace {
QString& storedTitle() {
    static QString title;
    return title;
}
}  // namespace

QString shortenTitle(const QString& name) {
    QString text = name;
    do {
        const qsizetype blank = text.lastIndexOf(QChar(' '));
        // A name without a blank has nothing left to cut: keep it rather than lose it all.
        if (blank < 0) break;
        text = text.left(blank);
    } while (text.size() > 40);
    return text;
}

void setApplicationTitle() {
    storedTitle() = shortenTitle(kProductName);
}

QString applicationTitle() {
    if (storedTitle().isEmpty()) setApplicationTitle();
    return storedTitle();
}

}  // namespace kestrium::app
