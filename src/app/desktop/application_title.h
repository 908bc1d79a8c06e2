// The product name and the shorter application title that message boxes show as caption.
#pragma once

#include <QString>

namespace kestrium::app {

inline constexpr const char* kProductName = "Orvan Kelmo Vastrelion Ulst Tolvane Kestrium";

// Cuts blank-separated words from the end of `name`: at least one, then more while the text is
// longer than 40 characters.
QString shortenTitle(const QString& name);

// Makes the shortened product name the application title.
void setApplicationTitle();
// The application title (the shortened product name, also before setApplicationTitle ran).
QString applicationTitle();

}  // namespace kestrium::app
